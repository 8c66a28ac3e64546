#pragma once
// The classic file attributes the Mac attachment encodings carry: Finder
// information (type and creator codes, flags) and the resource fork. Linux
// files have neither, unless a copy from a Mac kept them in the extended
// attributes that file-sharing tools write.

#include <QByteArray>
#include <QString>

namespace macfile {

/// Length of the Finder information record (FInfo + FXInfo).
inline constexpr int kFinderInfoLength = 32;

struct MacFileInfo {
    /// Always kFinderInfoLength bytes; all zero for a plain file.
    QByteArray finderInfo = QByteArray(kFinderInfoLength, '\0');
    /// Empty for a plain file.
    QByteArray resourceFork;

    /// Four bytes each, from the start of the Finder information.
    QByteArray type() const { return finderInfo.left(4); }
    QByteArray creator() const { return finderInfo.mid(4, 4); }
    quint16 finderFlags() const;
};

/// The Finder information and resource fork of the file at `path`, read from
/// the "user.com.apple.FinderInfo" and "user.com.apple.ResourceFork"
/// extended attributes when present. A missing or malformed attribute leaves
/// the plain-file default; this never fails.
MacFileInfo ReadMacFileInfo(const QString& path);

} // namespace macfile
