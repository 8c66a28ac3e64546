// The support folders and the one-time carry-over of the old layout.
#include "TestSupport.h"
#include "TestStores.h"
#include "storage/OldFiles.h"
#include "storage/SupportFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace storage;

namespace {

// Fixture for the one-time carry-over. Each test gets a private temporary folder, with the new
// support folders already made under its "config" and "docs" subfolders, and an in-memory secret
// store installed so that passwords moved out of old files can be checked afterwards.
class CarryOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        SecretStore::install(&secrets);
        folders = SupportFolders::Under(in(QStringLiteral("config")), in(QStringLiteral("docs")));
        // Creates every target folder, including the one for old files, so the carry-over writes
        // into a layout that already exists.
        for (const QString& f : {folders.Folder_Prefs, folders.Folder_Lists, folders.Folder_ConnectionLogs,
                                 folders.Folder_ErrorLogs, folders.Folder_Trash})
            QDir().mkpath(f);
    }
    // Uninstalls the store so no installed pointer outlives the fixture's `secrets`.
    void TearDown() override { SecretStore::install(nullptr); }

    QString in(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString oldSettings() const { return in(QStringLiteral("oldconfig")); }
    QString application() const { return in(QStringLiteral("app")); }
    QString trash(const QString& name) const { return QDir(folders.Folder_Trash).filePath(name); }
    // Runs the whole carry-over with the fixture's old settings folder and old application folder
    // as the two places to take old files from.
    void carryOver() const { Prefs_CopyOldFiles(folders, oldSettings(), application()); }

    QTemporaryDir dir;
    MemorySecretStore secrets;
    SupportFolders folders;
};

// The old list folder is copied file by file into the new lists folder and converted to UTF-8, and
// then moved whole into the old-files folder.
TEST_F(CarryOver, OldListFolderIsConvertedOnceAndEndsInOldFiles)
{
    const QString oldLists = QDir(application()).filePath(QStringLiteral("Listen"));
    writeFile(QDir(oldLists).filePath(QStringLiteral("Kunden")), "M\x9fller\tj\x9frgen@example.org\r"); // Mac Roman ü
    writeFile(QDir(oldLists).filePath(QStringLiteral("Doppelt")), "alt");
    writeFile(QDir(oldLists).filePath(QStringLiteral(".versteckt")), "x");
    writeFile(QDir(oldLists).filePath(QStringLiteral("Unterordner/Liste")), "x");
    // A list of the same name already in the new folder wins over the old one.
    writeFile(QDir(folders.Folder_Lists).filePath(QStringLiteral("Doppelt")), "neu");
    // The old error-log folder is carried over unchanged; line ends stay `\r`.
    writeFile(QDir(application()).filePath(QStringLiteral("Error Logs/Error Log 1-2-03")), "1/2 10:00:00 [Main] x - y\r");

    carryOver();

    const QDir lists(folders.Folder_Lists);
    EXPECT_EQ(readFile(lists.filePath(QStringLiteral("Kunden"))), "M\xc3\xbcller\tj\xc3\xbcrgen@example.org\r");
    EXPECT_EQ(readFile(lists.filePath(QStringLiteral("Doppelt"))), "neu") << "an existing file is kept";
    EXPECT_EQ(lists.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Doppelt"), QStringLiteral("Kunden")}));
    EXPECT_EQ(readFile(QDir(folders.Folder_ErrorLogs).filePath(QStringLiteral("Error Log 1-2-03"))),
              "1/2 10:00:00 [Main] x - y\r");
    EXPECT_FALSE(QFileInfo::exists(oldLists));
    // The copy kept among the old files still has its original bytes, not the converted ones.
    EXPECT_EQ(readFile(trash(QStringLiteral("Listen/Kunden"))), "M\x9fller\tj\x9frgen@example.org\r");
    EXPECT_TRUE(QFileInfo::exists(trash(QStringLiteral("Listen/Unterordner/Liste"))));
    EXPECT_TRUE(QFileInfo::exists(trash(QStringLiteral("Error Logs"))));

    // A second start finds nothing left to carry over.
    writeFile(lists.filePath(QStringLiteral("Kunden")), "geändert");
    // The old folders are gone after the first run, so a second run overwrites nothing and adds no
    // second copy to the old-files folder, which still holds exactly these two entries.
    carryOver();
    EXPECT_EQ(readFile(lists.filePath(QStringLiteral("Kunden"))), "geändert");
    EXPECT_EQ(QDir(folders.Folder_Trash).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Error Logs"), QStringLiteral("Listen")}));
}

// Each old settings file is converted and moved only when its new counterpart is missing;
// otherwise the old file is left where it was.
TEST_F(CarryOver, OldSettingsFilesBecomeUtf8OnlyWhereNoNewFileExists)
{
    writeFile(QDir(oldSettings()).filePath(QStringLiteral("Brevora Mailer Preferences")), "Sample_Text=\tGr\xa7\x9f" "e\r");
    writeFile(QDir(oldSettings()).filePath(QStringLiteral("Brevora Mailer Prefixes")), "Alt\t[alt]\r");
    writeFile(QDir(folders.Folder_Prefs).filePath(QStringLiteral("Prefixes")), "Neu\t[neu]\r");

    carryOver();

    EXPECT_EQ(readFile(folders.preferencesFile()), "Sample_Text=\tGr\xc3\x9f\xc3\xbc" "e\r");
    EXPECT_TRUE(QFileInfo::exists(trash(QStringLiteral("Brevora Mailer Preferences"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(oldSettings()).filePath(QStringLiteral("Brevora Mailer Preferences"))));
    EXPECT_EQ(readFile(QDir(folders.Folder_Prefs).filePath(QStringLiteral("Prefixes"))), "Neu\t[neu]\r");
    EXPECT_TRUE(QFileInfo::exists(QDir(oldSettings()).filePath(QStringLiteral("Brevora Mailer Prefixes"))))
        << "not carried over, so not moved";
}

// Twenty fields; the tenth is the password.
QByteArray accountLine(const QByteArray& name, const QByteArray& password)
{
    // Every field starts as "0"; index 9 is the tenth field, the password.
    QList<QByteArray> fields(20, QByteArray("0"));
    fields[0] = name;
    fields[2] = "smtp.example.org";
    fields[6] = "Gr\x9f\x01" "e"; // signature: line ends stored as code 1
    fields[9] = password;
    return fields.join('\t');
}

// A non-empty password goes into the store under the account's name as UTF-8. Neither the
// carried-over file nor the copy among the old files keeps it.
TEST_F(CarryOver, AccountPasswordsMoveToTheStoreAndLeaveNoClearCopy)
{
    const QByteArray old = accountLine("M\x9fller", "ge\x8eheim") + "\r" + accountLine("Ohne", "") + "\r";
    writeFile(QDir(oldSettings()).filePath(QStringLiteral("Brevora Mailer Accounts")), old);

    carryOver();

    EXPECT_EQ(secrets.held(SecretStore::AccountKey(QStringLiteral("Müller"))), QStringLiteral("ge\u00e9heim"));
    EXPECT_FALSE(secrets.held(SecretStore::AccountKey(QStringLiteral("Ohne"))).has_value());
    const QByteArray moved = readFile(trash(QStringLiteral("Brevora Mailer Accounts")));
    // The moved copy differs from the original only in its emptied password fields; everything
    // else keeps the old encoding.
    EXPECT_EQ(moved, accountLine("M\x9fller", "") + "\r" + accountLine("Ohne", "") + "\r");
    const QByteArray carried = readFile(QDir(folders.Folder_Prefs).filePath(QStringLiteral("Accounts")));
    EXPECT_EQ(carried, "M\xc3\xbcller\t0\tsmtp.example.org\t0\t0\t0\tGr\xc3\xbc\x01" "e\t0\t0\t\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\r"
                       "Ohne\t0\tsmtp.example.org\t0\t0\t0\tGr\xc3\xbc\x01" "e\t0\t0\t\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\r");
}

// When the store cannot take the password, both files keep it, so nothing is lost.
TEST_F(CarryOver, AccountPasswordsStayWhereTheyWereWhenTheStoreIsUnreachable)
{
    UnreachableStore unreachable;
    SecretStore::install(&unreachable);
    const QByteArray old = accountLine("Büro", "geheim") + "\r";
    writeFile(QDir(oldSettings()).filePath(QStringLiteral("Brevora Mailer Accounts")), old);

    carryOver();

    EXPECT_EQ(readFile(trash(QStringLiteral("Brevora Mailer Accounts"))), old);
    EXPECT_TRUE(readFile(QDir(folders.Folder_Prefs).filePath(QStringLiteral("Accounts"))).contains("\tgeheim\t"));
}

// Preset passwords sit inside a Base64 record whose fourth field is the password. Only the copy
// among the old files has it removed.
TEST_F(CarryOver, PresetPasswordsLeaveNoClearCopyInOldFiles)
{
    const auto presetLine = [](const QByteArray& password) {
        return "\\Import_Preset_mySQL=\tShop\t1/2/3\t"
            + QByteArray("db.example\t5432\tM\x9fller\t" + password + "\tshop\t3\tSELECT 1\t0\t1\t1").toBase64();
    };
    // A preset line with no record at all must come through unchanged.
    const QByteArray old = "Size=\t12\r" + presetLine("Geheim") + "\r\\Import_Preset_mySQL=\tKurz\r";
    writeFile(QDir(oldSettings()).filePath(QStringLiteral("Brevora Mailer Preferences")), old);

    carryOver();

    EXPECT_EQ(readFile(trash(QStringLiteral("Brevora Mailer Preferences"))),
              "Size=\t12\r" + presetLine("") + "\r\\Import_Preset_mySQL=\tKurz\r");
    // The carried-over file keeps the password until a later load of the preferences moves it into
    // the store (see PreferencesTest, PresetPasswordsMoveToTheStore).
    EXPECT_TRUE(readFile(folders.preferencesFile()).contains(presetLine("Geheim")))
        << "the carried-over file keeps it until the store holds it";
}

// Index 9 is emptied on every line that has at least ten fields. A line with fewer fields
// ("kurz\tpw") is left alone, and `\r\n`, `\n`, `\r` and empty lines all keep their ends.
TEST(AccountPasswords, OnlyTheTenthFieldIsEmptiedAndLineEndsStay)
{
    EXPECT_EQ(WithoutAccountPasswords("a\t2\t3\t4\t5\t6\t7\t8\t9\tpw\t11\r\nb\t\t\t\t\t\t\t\t\tpw2\nkurz\tpw\r\r"),
              "a\t2\t3\t4\t5\t6\t7\t8\t9\t\t11\r\nb\t\t\t\t\t\t\t\t\t\nkurz\tpw\r\r");
    EXPECT_EQ(WithoutAccountPasswords(""), "");
}

// Runs against the real standard locations, which the test environment points at private folders.
TEST(SupportFolders, CreatedUnderTheUsersConfigurationAndDocumentsFolders)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stops the test before anything is created if the configuration folder is not the one the
    // test environment set.
    ASSERT_EQ(config, qEnvironmentVariable("XDG_CONFIG_HOME")) << "the test's private folders";
    const QString lists = documents + QStringLiteral("/Tarnwick/Brevora Mailer/Listen");
    QDir().mkpath(lists);
    QFile::setPermissions(lists, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    ASSERT_TRUE(Prefs_CreateFolders());
    const SupportFolders& f = SupportFolders::current();
    EXPECT_EQ(f.Folder_Prefs, config + QStringLiteral("/Tarnwick/Brevora"));
    EXPECT_EQ(f.preferencesFile(), config + QStringLiteral("/Tarnwick/Brevora/Preferences"));
    EXPECT_EQ(f.Folder_Lists, lists);
    EXPECT_EQ(f.Folder_ConnectionLogs, documents + QStringLiteral("/Tarnwick/Brevora Mailer/Connection Logs"));
    EXPECT_EQ(f.Folder_ErrorLogs, documents + QStringLiteral("/Tarnwick/Brevora Mailer/Error Logs"));
    EXPECT_EQ(f.Folder_Trash, documents + QStringLiteral("/Tarnwick/Brevora Mailer/Old files"));
    // Each support folder must exist as a directory that its owner can write to.
    for (const QString& folder : {f.Folder_Prefs, f.Documents, f.Folder_Lists, f.Folder_ConnectionLogs,
                                  f.Folder_ErrorLogs, f.Folder_Trash}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        EXPECT_TRUE(QFileInfo(folder).permissions() & QFileDevice::WriteOwner) << folder.toStdString();
    }
}

} // namespace
