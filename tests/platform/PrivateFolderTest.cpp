/*
 * Checks that files::PrivateFolder makes a new folder that group and others cannot read, write or
 * enter, and removes it with its contents when the object is destroyed. Also checks that
 * createFile keeps names inside the folder, replaces separators and control characters, and
 * numbers repeated names.
 */
#include "platform/PrivateFolder.h"

#include "TestSupport.h"

#include <QDir>

namespace {

TEST(PrivateFolder, OnlyTheOwnerEntersAndItGoesWithTheObject)
{
    QString path;
    {
        files::PrivateFolder folder;
        ASSERT_TRUE(folder.isValid());
        path = folder.path();
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                   QFileDevice::ExeGroup | QFileDevice::ExeOther |
                                                   QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
        ASSERT_FALSE(folder.createFile(QStringLiteral("a.uu")).isEmpty());
        files::PrivateFolder other;
        EXPECT_NE(other.path(), path); // each folder is made anew, never shared
    }
    // The folder still held a.uu, so destroying the object removes the folder together with its
    // contents.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(PrivateFolder, NamesAreCleanedAndNeverReused)
{
    files::PrivateFolder folder;
    const QString first = folder.createFile(QStringLiteral("Bericht.pdf.uu"));
    const QString second = folder.createFile(QStringLiteral("Bericht.pdf.uu"));
    const QString third = folder.createFile(QStringLiteral("Bericht.pdf.uu"));
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Bericht.pdf.uu"));
    // The number goes before the last extension only: "Bericht.pdf", then " 2", then ".uu".
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Bericht.pdf 2.uu"));
    EXPECT_EQ(QFileInfo(third).fileName(), QStringLiteral("Bericht.pdf 3.uu"));

    // A name cannot leave the folder or carry control characters.
    const QString escaped = folder.createFile(QStringLiteral("../../x\r\ny.bin"));
    EXPECT_EQ(QFileInfo(escaped).dir().absolutePath(), QDir(folder.path()).absolutePath());
    // Each of the two slashes and each of CR and LF became one hyphen.
    EXPECT_EQ(QFileInfo(escaped).fileName(), QStringLiteral("..-..-x--y.bin"));

    folder.clear();
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo(folder.path()).isDir());
    // Once the folder is emptied, the first name is free again and gets no number.
    EXPECT_EQ(QFileInfo(folder.createFile(QStringLiteral("Bericht.pdf.uu"))).fileName(), QStringLiteral("Bericht.pdf.uu"));
}

} // namespace
