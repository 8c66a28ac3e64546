#include "FileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

namespace files {

QString SafeFileName(const QString& name)
{
    QString out = name;
    for (QChar& c : out)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32 || c.unicode() == 127)
            c = u'-';
    return out;
}

QString ShortDateForFileName(const QDate& date, const QLocale& locale)
{
    return SafeFileName(locale.toString(date, QLocale::ShortFormat));
}

bool IsLocked(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

void UnlockForOwner(const QString& path)
{
    if (IsLocked(path))
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
}

bool WriteAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    // Unbuffered, so that a short write (a full disk, a size limit) shows
    // here: QSaveFile::commit() does not notice when its final flush of a
    // buffered tail falls short, and would put a cut-off file in place.
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size()
        && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

namespace {
QString freeNameIn(const QDir& folder, const QString& name)
{
    QString candidate = name;
    for (int n = 2; QFileInfo::exists(folder.filePath(candidate)); ++n)
        candidate = name + u' ' + QString::number(n);
    return folder.filePath(candidate);
}

// Copies a file or a whole folder; used when a rename cannot cross file systems.
bool copyTree(const QString& from, const QString& to)
{
    if (!QFileInfo(from).isDir())
        return QFile::copy(from, to);
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (!copyTree(it.filePath(), QDir(to).filePath(it.fileName())))
            return false;
    }
    return true;
}

bool removeTree(const QString& path)
{
    return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
}
} // namespace

QString MoveIntoFolder(const QString& path, const QString& folder)
{
    const QFileInfo info(path);
    if (!info.exists() || !QDir().mkpath(folder))
        return {};
    const QString target = freeNameIn(QDir(folder), info.fileName());
    if (QDir().rename(path, target))
        return target;
    if (copyTree(path, target) && removeTree(path))
        return target;
    // The original is still there (a read-only folder, say): drop the copy,
    // so that every later attempt does not leave one more.
    if (QFileInfo::exists(path))
        removeTree(target);
    return {};
}

} // namespace files
