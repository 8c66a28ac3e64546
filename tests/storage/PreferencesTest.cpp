// The preferences file: every key written and read back, defaults for what
// is missing, the list lines, damaged files and atomic writes.
#include "TestStores.h"
#include "TestSupport.h"
#include "platform/SecretStore.h"
#include "storage/Preferences.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

// Failure messages show a short summary instead of the record's raw bytes.
void PrintTo(const PreferenceSettings& p, std::ostream* os)
{
    *os << "{Font " << p.fontName.toStdString() << ", Size " << p.fontSize << ", ...}";
}

namespace {

// Fixture pointing `prefs` at a Preferences file inside a fresh temporary folder, with an
// in-memory secret store installed for preset passwords.
class PreferencesFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        SecretStore::install(&secrets);
        prefs.FilePath = path(QStringLiteral("Preferences"));
    }
    void TearDown() override { SecretStore::install(nullptr); }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    /// What a fresh record reads from the file.
    Preferences reloaded() const
    {
        // A new record, so no value left in `prefs` can hide a field that was not written or read.
        Preferences back;
        back.FilePath = prefs.FilePath;
        back.load();
        return back;
    }
    QStringList keysInFile() const
    {
        // Splits on `\r` only and keeps the text before the first tab, giving the file's keys in
        // order; blank lines are skipped.
        QStringList keys;
        for (const QString& line : QString::fromUtf8(readFile(prefs.FilePath)).split(u'\r', Qt::SkipEmptyParts))
            keys << line.section(u'\t', 0, 0);
        return keys;
    }

    QTemporaryDir dir;
    MemorySecretStore secrets;
    Preferences prefs;
};

// One settings key with the change that should make it appear in the file with a non-default
// value.
struct KeyCase {
    const char* key;
    std::function<void(PreferenceSettings&)> change;
};

// One non-default value per key, in the order the file holds them.
const KeyCase kKeys[] = {
    {"Font=", [](auto& p) { p.fontName = QStringLiteral("Lucida Grande"); }},
    {"Size=", [](auto& p) { p.fontSize = 14; }},
    {"Encoding=", [](auto& p) { p.defaultCharacterSet = 7; }},
    {"DefaultAccount=", [](auto& p) { p.defaultAccount = QStringLiteral("Büro"); }},
    {"DefaultList=", [](auto& p) { p.defaultList = QStringLiteral("Kunden 2024"); }},
    {"NewDocAtStartup=", [](auto& p) { p.newDocumentAtStartup = 0; }},
    {"PrinterSettings=", [](auto& p) { p.pageSetup = QByteArray("\0\x01\xff\tA4\r", 7); }},
    {"OptTags=", [](auto& p) { p.defaultOptionalTagNames[1] = QStringLiteral("Anrede"); p.defaultOptionalTagNames[20] = QStringLiteral("Straße"); }},
    {"Recipients_Titlecase=", [](auto& p) { p.titleCaseNames = 0; }},
    {"Recipients_DupCheck=", [](auto& p) { p.askOnDuplicateAddress = 0; }},
    {"Extract_Recipient_Name=", [](auto& p) { p.extractRecipientName = 0; }},
    {"CreateErrorReport=", [](auto& p) { p.reportRefusedImports = 0; }},
    {"Delivery_Report=", [](auto& p) { p.mailDeliveryReport = 0; }},
    {"Delivery_ReportType=", [](auto& p) { p.deliveryReportListsAll = 1; }},
    {"Delivery_Report_ToSender=", [](auto& p) { p.deliveryReportToSender = 0; }},
    {"Delivery_Report_ToOther=", [](auto& p) { p.deliveryReportToOther = QStringLiteral("chef@example.org"); }},
    {"Delivery_Number=", [](auto& p) { p.deliveryNumber = 1234567; }},
    {"Sample_Text=", [](auto& p) { p.sampleText = QStringLiteral("Grüße aus Köln"); }},
    {"PreviewOnDelivery=", [](auto& p) { p.previewWhileSending = 1; }},
    {"Save_Connection_Log=", [](auto& p) { p.saveConnectionLog = 0; }},
    {"Save_Address_List=", [](auto& p) { p.saveRecipientList = 0; }},
    {"SpellCheckingAsYouType=", [](auto& p) { p.spellCheckAsYouType = 0; }},
    {"ReconnectOnConnectionDrop=", [](auto& p) { p.resumeOnConnectionDrop = 0; }},
    {"ReconnectOnConnectionDropDelay=", [](auto& p) { p.resumeDelay = QStringLiteral("01:30:00"); }},
    {"TrustedCAFile=", [](auto& p) { p.TrustedCAFile = QStringLiteral("/etc/ssl/test-ca.pem"); }},
    {"AllowPlaintextPassword=", [](auto& p) { p.AllowPlaintextPassword = 1; }},
};

// Each key is saved alone on an otherwise default record, so a key that is lost or misread fails
// under its own name. All of them are then saved together to check the order of the lines.
TEST_F(PreferencesFile, EveryKeyRoundTripsInItsPlace)
{
    QStringList order;
    for (const KeyCase& k : kKeys) {
        SCOPED_TRACE(k.key);
        order << QString::fromLatin1(k.key);
        Preferences changed;
        changed.FilePath = prefs.FilePath;
        k.change(changed);
        QFile::remove(prefs.FilePath); // a save keeps the delivery number of the file it replaces
        ASSERT_TRUE(changed.save());
        const Preferences back = reloaded();
        // The casts compare only the PreferenceSettings part, leaving out FilePath and the other
        // members of Preferences.
        EXPECT_EQ(static_cast<const PreferenceSettings&>(back), static_cast<const PreferenceSettings&>(changed));
        // Guards against a change that leaves the default value, which would make the round trip
        // prove nothing.
        EXPECT_FALSE(static_cast<const PreferenceSettings&>(back) == PreferenceSettings());
    }

    // Every setting and every list at once, in the file's order.
    for (const KeyCase& k : kKeys)
        k.change(prefs);
    // The recent document must exist on disk, because entries for missing files are dropped on
    // load.
    const QString recent = path(QStringLiteral("Rundbrief März.brv"));
    QFile(recent).open(QIODevice::WriteOnly);
    prefs.RecentDocuments = {recent};
    prefs.ImportPreset = {{QStringLiteral("CSV"), QStringLiteral("1\t3\t2")}};
    prefs.ImportPreset_mySQL = {{QStringLiteral("Shop"), QStringLiteral("1\t2"), QStringLiteral("0"),
                                 QStringLiteral("db.example\t3306\tleser\t\tshop\t2\tSELECT a, b FROM k\t0\t1\t0")}};
    prefs.CustomHeader = {{QStringLiteral("X-Kampagne"), QStringLiteral("Frühjahr")}};
    prefs.Hyperlinks = {{QStringLiteral("Webseite"), QStringLiteral("https://example.org/?a=1&b=2")}};
    ASSERT_TRUE(prefs.save());
    EXPECT_EQ(static_cast<const PreferenceSettings&>(reloaded()), static_cast<const PreferenceSettings&>(prefs));
    order << QStringLiteral("\\Recent_Document=") << QStringLiteral("\\Import_Preset=")
          << QStringLiteral("\\Import_Preset_mySQL=") << QStringLiteral("\\Custom_Headers=")
          << QStringLiteral("\\Hyperlinks=");
    // The list lines follow all single settings, each key starting with a backslash.
    EXPECT_EQ(keysInFile(), order);
    const QByteArray bytes = readFile(prefs.FilePath);
    EXPECT_TRUE(bytes.startsWith("Font=\tLucida Grande\rSize=\t14\r"));
    EXPECT_TRUE(bytes.contains("\rSample_Text=\tGr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln\r")) << "UTF-8";
    EXPECT_TRUE(bytes.contains("\r\\Import_Preset=\tCSV\t1/3/2\r"));
    // Lines end with `\r` alone; no `\n` is written anywhere.
    EXPECT_FALSE(bytes.contains('\n'));
}

// With no file, load resets every setting and list to its default and writes a new file holding
// those defaults.
TEST_F(PreferencesFile, MissingFileGivesTheDefaultsAndIsCreatedWithThem)
{
    // Values set before the load must not survive it.
    prefs.fontSize = 30;
    prefs.CustomHeader = {{QStringLiteral("X-Alt"), QStringLiteral("1")}};
    prefs.load();
    EXPECT_EQ(static_cast<const PreferenceSettings&>(prefs), PreferenceSettings());
    EXPECT_EQ(prefs.titleCaseNames, 1);
    EXPECT_EQ(prefs.defaultOptionalTagNames[20], QStringLiteral("Opt20"));

    const QByteArray bytes = readFile(prefs.FilePath);
    EXPECT_TRUE(bytes.startsWith("Font=\tMonaco\rSize=\t10\rEncoding=\t0\rDefaultAccount=\t\r"));
    EXPECT_TRUE(bytes.contains("\rSample_Text=\tBrevora Mailer ist ein funktionsreiches Programm zum Versenden "
                               "von Serien- und Massen-E-Mails f\xc3\xbcr den Macintosh.\r"));
    EXPECT_TRUE(bytes.endsWith(
        "ReconnectOnConnectionDropDelay=\t00:00:15\rTrustedCAFile=\t\rAllowPlaintextPassword=\t0\r"));
    // Default lists are empty, so the new file has no backslash lines.
    EXPECT_FALSE(bytes.contains('\\'));
    EXPECT_EQ(static_cast<const PreferenceSettings&>(reloaded()), PreferenceSettings());

    // A record with no FilePath still gets the defaults, and a save reports success without a file
    // to write.
    Preferences nowhere; // no folder: defaults, nothing written
    nowhere.fontSize = 30;
    nowhere.load();
    EXPECT_EQ(nowhere.fontSize, 10);
    EXPECT_TRUE(nowhere.save());
}

// Each case writes a whole file and loads it into the same record.
TEST_F(PreferencesFile, ReadingFillsWhatTheLinesSayAndDefaultsTheRest)
{
    struct Case {
        QByteArray file;
        std::function<void(PreferenceSettings&)> expect;
    };
    // Keys match regardless of case. `\n` and `\r\n` also end lines, and a number takes its
    // leading digits ("14pt" gives 14, "zehn" and an empty value give 0). Too-large numbers are
    // clamped to 2000000000. An empty or blank tag name keeps the default. Unknown keys and fields
    // after the first are ignored, and repeated list lines add rows, a missing second field giving
    // an empty value.
    const Case cases[] = {
        {"Size=\t14", [](auto& p) { p.fontSize = 14; }},
        {"sIZE=\t14pt\nfont=\tGeneva\r\n", [](auto& p) { p.fontSize = 14; p.fontName = QStringLiteral("Geneva"); }},
        {"Size=\tzehn\rNewDocAtStartup=\r", [](auto& p) { p.fontSize = 0; p.newDocumentAtStartup = 0; }},
        {"Delivery_Number=\t99999999999999999\r", [](auto& p) { p.deliveryNumber = 2000000000; }},
        {"OptTags=\tA\tB\tC\tD\t\tF\r", [](auto& p) {
             p.defaultOptionalTagNames[1] = QStringLiteral("A");
             p.defaultOptionalTagNames[2] = QStringLiteral("B");
             p.defaultOptionalTagNames[3] = QStringLiteral("C");
             p.defaultOptionalTagNames[4] = QStringLiteral("D");
             p.defaultOptionalTagNames[6] = QStringLiteral("F"); // 5 and 7 to 20 keep their names
         }},
        {"OptTags=\tA\t \r", [](auto& p) { p.defaultOptionalTagNames[1] = QStringLiteral("A"); }},
        {"Unbekannt=\t1\rSample_Text=\tzwei\tFelder\r", [](auto& p) { p.sampleText = QStringLiteral("zwei"); }},
        {"\\Custom_Headers=\tX-Eins\r\\Custom_Headers=\tX-Zwei\t2\r", [](auto& p) {
             p.CustomHeader = {{QStringLiteral("X-Eins"), QString()}, {QStringLiteral("X-Zwei"), QStringLiteral("2")}};
         }},
    };
    // Values from one case must not linger: `expected` starts from the defaults, so a load has to
    // reset everything its file does not set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        writeFile(prefs.FilePath, c.file);
        prefs.load();
        PreferenceSettings expected;
        c.expect(expected);
        EXPECT_EQ(static_cast<const PreferenceSettings&>(prefs), expected);
    }
}

// Tabs, `\r` and `\n` in single-line values and list rows are each replaced by one space, so no
// value can start a new key or field when read back.
TEST_F(PreferencesFile, SingleLineValuesLoseTabsAndLineEnds)
{
    prefs.sampleText = QStringLiteral("Zeile 1\rZeile 2\tTab");
    prefs.deliveryReportToOther = QStringLiteral("a@example.org\nFont=\tEvil");
    prefs.defaultOptionalTagNames[3] = QStringLiteral("Vor\tname");
    // `\r\n` becomes two spaces, since each character is replaced one for one.
    prefs.CustomHeader = {{QStringLiteral("X-A\r\nBcc: x@evil.example"), QStringLiteral("1\r\n2")}};
    prefs.Hyperlinks = {{QStringLiteral("Link\t1"), QStringLiteral("https://example.org/\r")}};
    ASSERT_TRUE(prefs.save());
    const Preferences back = reloaded();
    EXPECT_EQ(back.sampleText, QStringLiteral("Zeile 1 Zeile 2 Tab"));
    EXPECT_EQ(back.deliveryReportToOther, QStringLiteral("a@example.org Font= Evil"));
    // The text after the line break in `deliveryReportToOther` stayed inside that value, so Font
    // keeps its default.
    EXPECT_EQ(back.fontName, QStringLiteral("Monaco"));
    EXPECT_EQ(back.defaultOptionalTagNames[3], QStringLiteral("Vor name"));
    // The tab in tag 3's name did not shift the next tag name.
    EXPECT_EQ(back.defaultOptionalTagNames[4], QStringLiteral("Opt4"));
    EXPECT_EQ(back.CustomHeader, (QList<QPair<QString, QString>>{{QStringLiteral("X-A  Bcc: x@evil.example"), QStringLiteral("1  2")}}));
    EXPECT_EQ(back.Hyperlinks, (QList<QPair<QString, QString>>{{QStringLiteral("Link 1"), QStringLiteral("https://example.org/ ")}}));
}

// Tabs in a preset's field list are written as "/" and read back as tabs. Rows whose third value
// is "1" are expected to be left out of the file.
TEST_F(PreferencesFile, PresetsKeepTheirFieldListsAndDeletedOnesGo)
{
    prefs.ImportPreset = {
        {QStringLiteral("Tabs"), QStringLiteral("1\t\t4")},
        {QStringLiteral("Gelöscht"), QStringLiteral("1"), QStringLiteral("1")},
    };
    prefs.ImportPreset_mySQL = {
        {QStringLiteral("Weg"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("h\t1\tu\tpw\td\t1\tq\t0\t0\t0")},
    };
    ASSERT_TRUE(prefs.save());
    // "1\t\t4" is stored as "1//4"; the empty middle field survives as two slashes.
    EXPECT_TRUE(readFile(prefs.FilePath).contains("\\Import_Preset=\tTabs\t1//4\r"));
    Preferences back = reloaded();
    EXPECT_EQ(back.ImportPreset, (QList<ImportPresetRow>{{QStringLiteral("Tabs"), QStringLiteral("1\t\t4")}}));
    EXPECT_TRUE(back.ImportPreset_mySQL.isEmpty());

    // A "/" in a stored field list always meant a tab.
    writeFile(prefs.FilePath, "\\Import_Preset=\tSlash\ta/b\r");
    back = reloaded();
    ASSERT_EQ(back.ImportPreset.size(), 1);
    EXPECT_EQ(back.ImportPreset[0].fieldList, QStringLiteral("a\tb"));
}

// Loading a preset whose connection record holds a password stores the password under the preset's
// name, rewrites the file with that field blanked, and keeps the full record in memory.
TEST_F(PreferencesFile, PresetPasswordsMoveToTheStore)
{
    const QString record = QStringLiteral("db.example\t5432\tleser\tGeh\u00e9im\tshop\t3\tSELECT 1\t0\t1\t1");
    // Each line holds the preset name, the field list with "/" for tabs, and the Base64 of the
    // UTF-8 connection record.
    const QByteArray line = "\\Import_Preset_mySQL=\tShop\t1/2/3\t" + record.toUtf8().toBase64() + "\r";
    writeFile(prefs.FilePath, "Size=\t12\r" + line);
    prefs.load();

    ASSERT_EQ(prefs.ImportPreset_mySQL.size(), 1);
    EXPECT_EQ(prefs.ImportPreset_mySQL[0].connection, record) << "kept for this session";
    EXPECT_EQ(secrets.held(SecretStore::ImportPresetKey(QStringLiteral("Shop"))), QStringLiteral("Geh\u00e9im"));
    const QByteArray bytes = readFile(prefs.FilePath);
    EXPECT_FALSE(bytes.contains(record.toUtf8().toBase64()));
    const QString blanked = QStringLiteral("db.example\t5432\tleser\t\tshop\t3\tSELECT 1\t0\t1\t1");
    EXPECT_TRUE(bytes.contains("\\Import_Preset_mySQL=\tShop\t1/2/3\t" + blanked.toUtf8().toBase64() + "\r"));
    // Rewriting the file keeps the other settings.
    EXPECT_EQ(reloaded().fontSize, 12);
}

// With no store taking the password, a later save in the same session writes the record with the
// password still in it.
TEST_F(PreferencesFile, PresetPasswordsStayInTheFileWhileNoStoreTakesThem)
{
    const QString record = QStringLiteral("db.example\t5432\tleser\tGeheim\tshop\t3\tSELECT 1\t0\t1\t1");
    writeFile(prefs.FilePath, "\\Import_Preset_mySQL=\tShop\t1/2/3\t" + record.toUtf8().toBase64() + "\r");
    UnreachableStore noKeyring;
    SecretStore::install(&noKeyring);
    prefs.load();
    prefs.fontSize = 13; // a save in the same session
    ASSERT_TRUE(prefs.save());
    EXPECT_TRUE(readFile(prefs.FilePath).contains(record.toUtf8().toBase64())) << "the password would be gone";
    // Reinstalls the fixture's store before `noKeyring` goes out of scope at the end of the test
    // body.
    SecretStore::install(&secrets);
}

// Recent documents keep their saved order, and an entry whose file has gone is dropped on load,
// not on save.
TEST_F(PreferencesFile, RecentDocumentsKeepTheirOrderAndMissingOnesAreLeftOut)
{
    const QStringList paths = {path(QStringLiteral("b.brv")), path(QStringLiteral("weg.brv")),
                               path(QStringLiteral("Ä a.brv"))};
    for (const QString& p : paths)
        QFile(p).open(QIODevice::WriteOnly);
    prefs.RecentDocuments = paths;
    ASSERT_TRUE(prefs.save());
    // Deleted after the save, so only the load can leave it out.
    QFile::remove(paths[1]);
    EXPECT_EQ(reloaded().RecentDocuments, (QStringList{paths[0], paths[2]}));
}

TEST_F(PreferencesFile, DamagedFileIsReadAsFarAsItGoes)
{
    // A fixed seed makes the 64 KiB of random bytes the same on every run.
    QByteArray junk(1 << 16, '\0');
    QRandomGenerator random(5);
    for (char& c : junk)
        c = char(random.bounded(256));
    const QByteArray hugeLine = "Sample_Text=\t" + QByteArray(10 * 1024 * 1024, 'x') + "\r";
    // A font value that is not valid UTF-8 is still read, a recent entry naming no existing file
    // is dropped, and a preset line without a record gives a preset with an empty connection.
    writeFile(prefs.FilePath, junk + "\rFont=\t\xff\xfe kaputt\r" + hugeLine + "Size=\t12\r" + junk.left(4096) + "\r\\Recent_Document=\t%%%\r"
              "\\Import_Preset_mySQL=\tX\r\\Hyperlinks=\r");
    prefs.load();
    EXPECT_EQ(prefs.fontSize, 12);
    // The 10 MiB line is read whole, without being cut short.
    EXPECT_EQ(prefs.sampleText.size(), 10 * 1024 * 1024);
    EXPECT_TRUE(prefs.fontName.endsWith(QStringLiteral(" kaputt")));
    EXPECT_TRUE(prefs.RecentDocuments.isEmpty());
    ASSERT_EQ(prefs.ImportPreset_mySQL.size(), 1);
    EXPECT_TRUE(prefs.ImportPreset_mySQL[0].connection.isEmpty());
}

TEST_F(PreferencesFile, TheDeliveryNumberOfAnotherProcessIsNeverTakenBack)
{
    prefs.deliveryNumber = 5;
    ASSERT_TRUE(prefs.save());
    // `brevora --send` reads the settings while the window keeps its own.
    Preferences other = reloaded();
    other.deliveryNumber = 7;
    // The other record raises the number in the file to 7.
    ASSERT_TRUE(other.save());

    prefs.RecentDocuments << path(QStringLiteral("Brief.brv"));
    // Saving a record that still holds 5 must not lower the 7 in the file.
    ASSERT_TRUE(prefs.save());
    EXPECT_EQ(reloaded().deliveryNumber, 7) << "a save of other settings lowered it";
    EXPECT_EQ(prefs.deliveryNumber, 5);
    // catchUpDeliveryNumber takes the file's number only when it is higher: 5 becomes 7, while 9
    // stays 9.
    prefs.catchUpDeliveryNumber();
    EXPECT_EQ(prefs.deliveryNumber, 7);
    prefs.deliveryNumber = 9;
    prefs.catchUpDeliveryNumber();
    EXPECT_EQ(prefs.deliveryNumber, 9) << "its own count is further";
}

// A failed save leaves the old file untouched and no temporary file behind. A read-only existing
// file does not stop a later save.
TEST_F(PreferencesFile, WriteIsAtomicAndUnlocksTheFile)
{
    prefs.fontSize = 11;
    ASSERT_TRUE(prefs.save());
    const QByteArray before = readFile(prefs.FilePath);

    // A file-size limit makes the write fail half-way, even for root.
    prefs.fontSize = 12;
    prefs.sampleText = QString(4096, u'x');
    bool saved = true;
    {
        // The limit holds only inside this block, so the saves below run without it.
        const FileSizeLimit limit(512);
        saved = prefs.save();
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(prefs.FilePath), before);
    // The new contents went to a separate file, which the failed save removed again.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Preferences")}) << "no temporary left";

    // Only the owner's read permission is left on the file before the next save.
    QFile::setPermissions(prefs.FilePath, QFileDevice::ReadOwner);
    EXPECT_TRUE(prefs.save());
    EXPECT_EQ(reloaded().fontSize, 12);
}

} // namespace
