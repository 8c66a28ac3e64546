#include "platform/MacFileInfo.h"

#include <QFile>

#include <cerrno>
#include <optional>

#include <sys/types.h>
#include <sys/xattr.h>

namespace macfile {

namespace {

/// The whole value of one extended attribute, or nothing when the file has
/// none by that name (or the file system keeps none).
std::optional<QByteArray> ReadAttribute(const QByteArray& path, const char* name)
{
    // The value may change size between the two calls; try again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = getxattr(path.constData(), name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(static_cast<qsizetype>(size), Qt::Uninitialized);
        const ssize_t read = getxattr(path.constData(), name, value.data(), static_cast<size_t>(size));
        if (read >= 0) {
            value.truncate(static_cast<qsizetype>(read));
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

quint16 MacFileInfo::finderFlags() const
{
    return static_cast<quint16>((static_cast<quint8>(finderInfo.at(8)) << 8) | static_cast<quint8>(finderInfo.at(9)));
}

MacFileInfo ReadMacFileInfo(const QString& path)
{
    MacFileInfo info;
    const QByteArray nativePath = QFile::encodeName(path);
    if (const auto finder = ReadAttribute(nativePath, "user.com.apple.FinderInfo");
        finder && finder->size() == kFinderInfoLength)
        info.finderInfo = *finder;
    if (const auto fork = ReadAttribute(nativePath, "user.com.apple.ResourceFork"))
        info.resourceFork = *fork;
    return info;
}

} // namespace macfile
