/*
 * Provides a scratch folder under the system temporary folder, whose name's XXXXXX is filled in
 * randomly by QTemporaryDir. It creates empty files there under unique names and can empty the
 * folder without removing it.
 */
#include "platform/PrivateFolder.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace files {

PrivateFolder::PrivateFolder() : m_dir(QDir::tempPath() + QStringLiteral("/brevora-XXXXXX")) {}

QString PrivateFolder::createFile(const QString& name)
{
    if (!isValid())
        return {};
    const QString cleaned = SafeFileName(name);
    // The suffix goes before the extension, so the copy keeps its kind.
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    // A dot at position 0 (".env") does not count as an extension start, so such a name gets ".env
    // 2" rather than " 2.env".
    const QString stem = dot > 0 ? cleaned.left(dot) : cleaned;
    const QString extension = dot > 0 ? cleaned.mid(dot) : QString();
    constexpr int kMaxAttempts = 10000;
    for (int number = 1; number <= kMaxAttempts; ++number) {
        // For "report.pdf", the tries are "report.pdf", then "report 2.pdf", "report 3.pdf", and
        // so on.
        const QString candidate = number == 1 ? cleaned : stem + u' ' + QString::number(number) + extension;
        QFile file(m_dir.filePath(candidate));
        // NewOnly makes the open fail when the name exists, so an existing file is never truncated
        // or reused.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        if (!file.exists())
            return {}; // not taken, yet not creatable: another try would fail alike
    }
    return {};
}

void PrivateFolder::clear()
{
    if (!isValid())
        return;
    QDir dir(m_dir.path());
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A symlink to a folder is removed as a link, so removeRecursively never reaches outside
        // the folder.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

} // namespace files
