#include "FileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace files {

QString SafeFileName(const QString& name)
{
    QString out = name;
    for (QChar& c : out)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32 || c.unicode() == 127)
            c = u'-';
    return out;
}

QString ShortDateForFileName(const QDate& date)
{
    return SafeFileName(QLocale::system().toString(date, QLocale::ShortFormat));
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

} // namespace files
