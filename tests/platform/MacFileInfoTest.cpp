/*
 * Checks that macfile::ReadMacFileInfo takes the Finder information and the resource fork from the
 * user.com.apple.FinderInfo and user.com.apple.ResourceFork extended attributes. When those
 * attributes are missing, the file is missing, or the Finder information has the wrong length, it
 * gives zero type and creator codes and kFinderInfoLength bytes of Finder information.
 */
#include "platform/MacFileInfo.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <sys/xattr.h>

namespace {

TEST(MacFileInfo, APlainFileHasZeroCodesAndNoResourceFork)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.txt"));
    writeFile(path, "data");
    const macfile::MacFileInfo info = macfile::ReadMacFileInfo(path);
    EXPECT_EQ(info.type(), QByteArray(4, '\0'));
    EXPECT_EQ(info.creator(), QByteArray(4, '\0'));
    EXPECT_EQ(info.finderInfo.size(), macfile::kFinderInfoLength);
    EXPECT_TRUE(info.resourceFork.isEmpty());
    // A missing file reads the same way rather than failing.
    EXPECT_EQ(macfile::ReadMacFileInfo(dir.filePath(QStringLiteral("missing"))).type(), QByteArray(4, '\0'));
}

TEST(MacFileInfo, ExtendedAttributesFromAMacCopyAreRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copied.txt"));
    writeFile(path, "data");
    const QByteArray nativePath = QFile::encodeName(path);
    QByteArray finder(32, '\0');
    finder.replace(0, 8, "TEXTttxt");
    // Setting byte 8 to 1 and leaving byte 9 at zero makes the flags read 0x0100 below, so byte 8
    // is their high byte.
    finder[8] = '\x01';
    const QByteArray fork = QByteArray(500, '\x90') + "fork";
    // This first attribute write also acts as a probe: on a file system without user attributes,
    // the test is skipped rather than failed.
    if (setxattr(nativePath.constData(), "user.com.apple.FinderInfo", finder.constData(), 32, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    ASSERT_EQ(setxattr(nativePath.constData(), "user.com.apple.ResourceFork", fork.constData(),
                       static_cast<size_t>(fork.size()), 0),
              0);
    const macfile::MacFileInfo info = macfile::ReadMacFileInfo(path);
    EXPECT_EQ(info.type(), QByteArray("TEXT"));
    EXPECT_EQ(info.creator(), QByteArray("ttxt"));
    EXPECT_EQ(info.finderFlags(), 0x0100);
    EXPECT_EQ(info.resourceFork, fork);

    // Finder information of the wrong length is not trusted.
    ASSERT_EQ(setxattr(nativePath.constData(), "user.com.apple.FinderInfo", "TEXT", 4, 0), 0);
    EXPECT_EQ(macfile::ReadMacFileInfo(path).type(), QByteArray(4, '\0'));
}

} // namespace
