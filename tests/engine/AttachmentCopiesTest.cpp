/*
 * Checks that AttachmentCopies::encode writes an encoded copy of each attachment row into a folder
 * of its own, points the row's sendFile at that copy, and returns one problem text for each row it
 * cannot read. The fixture writes source files into a temporary directory through Row, and each
 * test hands those rows to one AttachmentCopies object, sometimes over several runs. The tests
 * cover the copy names and leading bytes for each encoding, and removal of the previous run's
 * copies. They also cover removal of the folder along with its object, and MailSender::prepare
 * writing unreadable attachments into the document's log.
 */
#include "engine/AttachmentCopies.h"
#include "engine/MailSender.h"
#include "storage/Preferences.h"

#include "storage/MailDocument.h"

#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

using engine::AttachmentCopies;

// sources holds the originals and copies is the object under test; one copies object serves all
// encode calls of a test, so later runs see and replace the earlier runs' output.
class AttachmentCopiesTest : public ::testing::Test {
protected:
    QTemporaryDir sources;
    AttachmentCopies copies;

    // Writes content to a file of that name under sources and returns a row whose file points at
    // it; sendFile is left empty for encode to fill.
    AttachmentRow Row(const QString& name, const QByteArray& content)
    {
        AttachmentRow row;
        row.name = name;
        row.file = sources.filePath(name);
        writeFile(row.file, content);
        return row;
    }
};

TEST_F(AttachmentCopiesTest, EachEncodingMakesItsCopyInThePrivateFolder)
{
    struct Case {
        AttachmentEncoding encoding;
        const char* copyName;
        QByteArray start;
    };
    const QString longName = QStringLiteral("Ein sehr langer Dateiname für den Test.pdf");
    // The copy names are cut from the long name before the suffix: UUEncode keeps 28 characters
    // plus ".uu" (31 in all), while the other four keep 27 characters.
    const Case cases[] = {
        {AttachmentEncoding::UUEncode, "Ein sehr langer Dateiname fü.uu", "begin 644 "},
        {AttachmentEncoding::MacBinary, "Ein sehr langer Dateiname f.bin", QByteArray("\0\x2a", 2)}, // the whole name: 42 bytes
        {AttachmentEncoding::BinHex, "Ein sehr langer Dateiname f.hqx", "(This file must be converted with BinHex 4.0)"},
        {AttachmentEncoding::AppleSingle, "Ein sehr langer Dateiname f.as", QByteArray("\0\x05\x16\0", 4)},
        {AttachmentEncoding::AppleDouble, "Ein sehr langer Dateiname f.ad", QByteArray("\0\x05\x16\x07", 4)},
    };
    std::vector<AttachmentRow> rows{Row(longName, "%PDF-1.4 content")};
    for (const Case& c : cases) {
        // The encoding's number names the failing case in the output.
        SCOPED_TRACE(int(c.encoding));
        // An empty problem list means every row was copied.
        EXPECT_TRUE(copies.encode(rows, c.encoding).isEmpty());
        EXPECT_EQ(QFileInfo(rows[0].sendFile).fileName(), QString::fromUtf8(c.copyName));
        EXPECT_EQ(QFileInfo(rows[0].sendFile).absolutePath(), QDir(copies.folderPath()).absolutePath());
        EXPECT_TRUE(readFile(rows[0].sendFile).startsWith(c.start));
        // Each run starts from an empty folder: only this run's copy is there.
        EXPECT_EQ(QDir(copies.folderPath()).entryList(QDir::Files).size(), 1);
    }
    EXPECT_TRUE(copies.encode(rows, AttachmentEncoding::Base64).isEmpty());
    // Base64 makes no copy, so the folder check does not apply here.
    EXPECT_EQ(rows[0].sendFile, rows[0].file); // Base64 sends the source itself
}

TEST_F(AttachmentCopiesTest, NamesThatShareTheirStartGetTheirOwnCopies)
{
    std::vector<AttachmentRow> rows{Row(QStringLiteral("Quartalsbericht 2024 Abteilung Nord.pdf"), "north"),
                                    Row(QStringLiteral("Quartalsbericht 2024 Abteilung Süd.pdf"), "south")};
    EXPECT_TRUE(copies.encode(rows, AttachmentEncoding::UUEncode).isEmpty());
    // Both names shorten to the same start, yet each row must get its own file.
    EXPECT_NE(rows[0].sendFile, rows[1].sendFile);
    // The uuencode header keeps the full original name, not the shortened copy name.
    EXPECT_TRUE(readFile(rows[1].sendFile).startsWith("begin 644 Quartalsbericht 2024 Abteilung Süd.pdf\n"));
}

TEST_F(AttachmentCopiesTest, AnUnreadableFileIsReportedAndTheOthersAreStillEncoded)
{
    std::vector<AttachmentRow> rows{Row(QStringLiteral("weg.txt"), "x"), Row(QStringLiteral("da.txt"), "y")};
    EXPECT_TRUE(copies.encode(rows, AttachmentEncoding::BinHex).isEmpty());
    // Kept so the next run can be shown to delete it.
    const QString earlierCopy = rows[0].sendFile;
    AttachmentRow folderRow;
    folderRow.name = QStringLiteral("Ordner");
    // A directory cannot be read as a file, so this row must also be reported.
    folderRow.file = sources.path();
    rows.push_back(folderRow);

    // Removed only after the first run, so weg.txt already has a copy that the second run must
    // drop.
    QFile::remove(rows[0].file);
    const QStringList problems = copies.encode(rows, AttachmentEncoding::BinHex);
    // Problems come in row order; the readable da.txt between them adds none.
    EXPECT_EQ(problems, QStringList({QStringLiteral("Der Anhang \"weg.txt\" kann nicht gelesen werden."),
                                     QStringLiteral("Der Anhang \"Ordner\" kann nicht gelesen werden.")}));
    EXPECT_FALSE(QFileInfo::exists(earlierCopy));
    EXPECT_TRUE(rows[0].sendFile.isEmpty()); // its earlier copy is gone with the last run's
    EXPECT_TRUE(QFileInfo::exists(rows[1].sendFile));
    // Only da.txt's copy is left in the folder.
    EXPECT_EQ(QDir(copies.folderPath()).entryList(QDir::Files).size(), 1);

    // With Base64 there is no copy, and a missing file is still named.
    EXPECT_EQ(copies.encode(rows, AttachmentEncoding::Base64).size(), 2);
}

TEST_F(AttachmentCopiesTest, TheFolderGoesWithTheDocument)
{
    QString folder;
    {
        // Declared in an inner scope so that its destruction can be observed below.
        AttachmentCopies documentCopies;
        std::vector<AttachmentRow> rows{Row(QStringLiteral("a.txt"), "a")};
        EXPECT_TRUE(documentCopies.encode(rows, AttachmentEncoding::AppleSingle).isEmpty());
        folder = documentCopies.folderPath();
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // The folder is gone once its AttachmentCopies object has been destroyed.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(AttachmentCopiesTest, PreparingARunEncodesOnceAndLogsWhatCannotBeRead)
{
    MailDocument doc;
    Preferences prefs;
    doc.attachmentEncoding = AttachmentEncoding::UUEncode;
    doc.attachments = {Row(QStringLiteral("liste.txt"), "a;b\n"), Row(QStringLiteral("fehlt.txt"), "")};
    QFile::remove(doc.attachments[1].file);
    engine::MailSender sender(doc, prefs);
    sender.prepare();
    EXPECT_TRUE(readFile(doc.attachments[0].sendFile).startsWith("begin 644 liste.txt\n"));
    // A problem text reaches the log with the "*** ERROR " prefix and a CR line end, and the
    // readable attachment is still encoded.
    EXPECT_TRUE(doc.logText.contains(QStringLiteral("*** ERROR Der Anhang \"fehlt.txt\" kann nicht gelesen werden.\r")));
}

} // namespace
