// Reading documents written elsewhere: older versions, odd values, damaged
// and hostile files.
#include "DocumentFixture.h"

#include "platform/Iconv.h"
#include "recipients/RecipientList.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

using namespace recipients;

namespace {
// The item index a pop-up member holds, whether an index or a choice.
template <auto Member>
int indexOf(const MailDocument& doc)
{
    // Converts the member to int through a pointer-to-member template argument, whether it holds a
    // plain int or an enum choice, so one function pointer type can hold every row of the table
    // below.
    return int(doc.*Member);
}
} // namespace

// A stored number is not always the item's position. GroupedBy 50 is a row code that the loader
// turns into item 15, while 99 names no code and falls back to item 0. Out-of-range Encoding,
// PopAuth and MailFormat values also fall to 0, and Connections values too large or negative give
// 3.
TEST_F(DocumentFixture, StoredIndicesOnlySelectRealItems)
{
    // Each case holds the raw key and value, an accessor for the member it sets, and the item
    // index expected after loading.
    struct Case { const char* line; int (*field)(const MailDocument&); int expected; };
    const Case cases[] = {
        {"GroupedBy\t50", &indexOf<&MailDocument::groupSizeItem>, 15},       // "300"
        {"GroupedBy\t99", &indexOf<&MailDocument::groupSizeItem>, 0},        // "Alle auf einmal"
        {"Interval\t51", &indexOf<&MailDocument::groupPauseItem>, 4},         // "00:04"
        {"Encoding\t9", &indexOf<&MailDocument::attachmentEncoding>, 0},        // unchanged
        {"Encoding\t4", &indexOf<&MailDocument::attachmentEncoding>, 4},
        {"PopAuth\t7", &indexOf<&MailDocument::authentication>, 0},                // "Keine"
        {"PopAuth\t3", &indexOf<&MailDocument::authentication>, 3},
        {"SMTPSSL\t1", &indexOf<&MailDocument::smtpTls>, 0},          // the separator
        {"Connections\t999999", &indexOf<&MailDocument::connections>, 3},
        {"Connections\t-1", &indexOf<&MailDocument::connections>, 3},
        {"Priority\t4", &indexOf<&MailDocument::priority>, 4},
        {"MailFormat\t5", &indexOf<&MailDocument::mailFormat>, 0},
    };
    // Each pass rewrites the same i.brv and loads into a fresh document, so no value from an
    // earlier case can carry over.
    for (const Case& c : cases) {
        // The FileVersion 2 header makes the line be read as a version-2 file. Every line ends in
        // CR, as saved files do.
        writeFile(path("i.brv"), QByteArray("FileVersion\t2\r") + c.line + '\r');
        MailDocument doc;
        ASSERT_TRUE(load(doc, QStringLiteral("i.brv")).ok);
        // Streaming the raw line names the failing case in the test output.
        EXPECT_EQ(c.field(doc), c.expected) << c.line;
    }
}

// NormaliseColumnWidths widens only lists of certain lengths to the 27 columns of the list. A
// 14-entry list becomes 27 entries, a 24-entry list gains three zero widths, and a 3-entry list
// comes back as given.
TEST_F(DocumentFixture, ColumnWidthsGrowToTheListsColumns)
{
    const QString v14 = QStringLiteral("60,*,142,142,180,180,180,180,180,180,180,0,0,0");
    EXPECT_EQ(storage::NormaliseColumnWidths(v14).split(u',').size(), 27);
    // The "*" placeholder in the second entry of a 14-entry list is replaced by the width 146.
    EXPECT_EQ(storage::NormaliseColumnWidths(v14).split(u',')[1], QStringLiteral("146"));
    const QString v24 = QStringList(24, QStringLiteral("10")).join(u',');
    // Exactly ",0,0,0" is appended: 24 + 3 = 27 entries.
    EXPECT_EQ(storage::NormaliseColumnWidths(v24), v24 + QStringLiteral(",0,0,0"));
    EXPECT_EQ(storage::NormaliseColumnWidths(QStringLiteral("1,2,3")), QStringLiteral("1,2,3"));

    // A value of blanks only leaves columnWidths empty rather than storing the blanks.
    writeFile(path("w.brv"), "ListColumnWidths\t   \r");
    MailDocument doc;
    load(doc, QStringLiteral("w.brv"));
    EXPECT_TRUE(doc.columnWidths.isEmpty());
}

TEST_F(DocumentFixture, VersionOneFilesDecodeTheirLegacySets)
{
    // No FileVersion line: version 1, text in the classic 8-bit set, subject
    // and body in the set named under ISOEncoding.
    const QByteArray subject = charset::Encode(QStringLiteral("Zażółć gęślą"), "ISO-8859-2");
    // Only subject and body follow ISOEncoding, so each test string is encoded in the set its own
    // field is read with.
    const QByteArray body = charset::Encode(QStringLiteral("Łódź"), "ISO-8859-2");
    // The sender name is written in the classic 8-bit set, not the ISOEncoding set, because name
    // fields of version 1 are decoded with kSystem8Bit.
    const QByteArray name = charset::Encode(QStringLiteral("Müller Café"), charset::kSystem8Bit);
    writeFile(path("v1.brv"), "ISOEncoding\tISO-8859-2\rSubject\t" + subject + "\rName\t" + name
                              + "\rLines\t2\r/body\t" + body + "\r/body\tzwei\r");
    MailDocument doc;
    ASSERT_TRUE(load(doc, QStringLiteral("v1.brv")).ok);
    EXPECT_EQ(doc.subject, QStringLiteral("Zażółć gęślą"));
    // The two /body lines come back joined by a single CR, with no CR after the last one.
    EXPECT_EQ(doc.body, QStringLiteral("Łódź\rzwei"));
    EXPECT_EQ(doc.senderName, QStringLiteral("Müller Café"));
    // A set name the converter does not know leaves the bytes decoded as they are, so ASCII text
    // comes back unchanged.
    EXPECT_EQ(storage::ISODecode("abc", QStringLiteral("x-unknown")), QStringLiteral("abc"));
}

TEST_F(DocumentFixture, StyledBodyKeepsUnicodeStyleAndAlignment)
{
    MailDocument doc;
    doc.mailFormat = MailFormat::StyledText;
    doc.body = QStringLiteral("Überschrift ł\rText\r日本");
    // The style runs are opaque bytes here; the test only checks that they survive a save and load
    // unchanged.
    doc.bodyStyle = QByteArray::fromHex("0001000000000000000c00090003");
    doc.bodyAlignment = {{0, Alignment::Centre}, {2, Alignment::Right}};
    const QByteArray file = save(doc);
    // The style bytes are written as uppercase hex on a /style line after the body.
    EXPECT_TRUE(file.contains("\r/style\t0001000000000000000C00090003\r"));
    // Each alignment is written as paragraph,code with tabs between pairs. {0, Centre} becomes
    // "0,2" and {2, Right} becomes "2,3".
    EXPECT_TRUE(file.contains("\r/alignment\t0,2\t2,3\r"));
    MailDocument back;
    load(back);
    EXPECT_EQ(back.body, doc.body);
    EXPECT_EQ(back.bodyStyle, doc.bodyStyle);
    EXPECT_EQ(back.bodyAlignment, doc.bodyAlignment);

    // Other formats write neither line, and an empty alignment line is kept.
    doc.bodyAlignment.clear();
    // While the format is StyledText, the /alignment line is written even with no entries, as a
    // bare key.
    EXPECT_TRUE(save(doc).contains("\r/alignment\r"));
    doc.mailFormat = MailFormat::PlainText;
    EXPECT_FALSE(save(doc).contains("/alignment"));
}

TEST_F(DocumentFixture, MovedAttachmentsAreSearchedOrDropped)
{
    QDir().mkpath(path("neu"));
    writeFile(path("neu/a.pdf"), "a");
    writeFile(path("neu/b.pdf"), "b");
    // The stored paths are base64 of UTF-8 and point into a folder that does not exist, so both
    // attachments are missing on load.
    const QByteArray gone1 = path("alt/a.pdf").toUtf8().toBase64();
    const QByteArray gone2 = path("alt/b.pdf").toUtf8().toBase64();
    // The /log line after the attachments shows whether reading went on past them.
    const QByteArray file = "FileVersion\t2\r/file\ta.pdf\t" + gone1 + "\r/file\tb.pdf\t" + gone2
        + "\r/log\tZeile\r";
    writeFile(path("att.brv"), file);

    // "Abbrechen": reading stops, later lines stay out.
    {
        MailDocument doc;
        // ScriptedUser answers the missing-file question with button 1.
        user.answers = {1};
        const storage::LoadResult r = load(doc, QStringLiteral("att.brv"));
        // A cancelled load still reports ok. It sets cancelled and names the first missing file in
        // the message.
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(r.message, QStringLiteral("Die beigefügte Datei 'a.pdf' kann nicht gefunden werden."));
        EXPECT_TRUE(doc.attachments.empty());
        // An empty logText proves that the /log line after the attachments was never read.
        EXPECT_TRUE(doc.logText.isEmpty());
    }
    // "Suchen ...": the chosen file's folder finds the next one without asking.
    struct Chooser : ScriptedUser {
        QString file;
        QString title;
        QString chooseFile(const QString& t) override { title = t; return file; }
    } chooser;
    chooser.file = path("neu/a.pdf");
    // Button 0 of the missing-file question opens the file chooser.
    chooser.answers = {0};
    MailDocument doc;
    ASSERT_TRUE(load(doc, QStringLiteral("att.brv")).ok);
    // Only one question is asked. b.pdf is found in the folder a.pdf was picked from, without a
    // second prompt.
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].title, QStringLiteral("Achtung"));
    EXPECT_EQ(chooser.title, QStringLiteral("Wo ist \"a.pdf\"?"));
    ASSERT_EQ(doc.attachments.size(), 2u);
    EXPECT_EQ(doc.attachments[1].file, path("neu/b.pdf"));
    EXPECT_EQ(doc.logText, QStringLiteral("Zeile"));
    EXPECT_TRUE(doc.unsavedChanges) << "the stored references are out of date";
}

// A copy cut off exactly at a line end has no half line to give it away:
// the lines it announces tell. Whole files never warn, whatever their list
// held when saved; files of earlier versions, whose recipient count also
// took in open detail rows, are not judged by it.
TEST_F(DocumentFixture, AFileCutAtALineEndIsTakenForCutOff)
{
    MailDocument doc;
    doc.body = QStringLiteral("Hallo\rzweite Zeile\rdritte Zeile");
    for (int i = 0; i < 7; ++i)
        doc.recipientList.setCell(doc.recipientList.appendRecipient(), recipients::kAddress,
                                QStringLiteral("r%1@example.org").arg(i));
    doc.recipientList.expand(2); // a detail row is never written
    const QByteArray whole = save(doc);
    ASSERT_TRUE(whole.contains("\rRecipients\t7\r"));
    // cutAfter finds the count-th "\r" + line and keeps everything up to and including that CR.
    // With "/recip" and 5, the copy ends just before the fifth recipient line, so it holds four of
    // the seven. With "/body" and 3, it holds two of the three body lines.
    const auto cutAfter = [&](const QByteArray& line, int count) {
        qsizetype at = -1;
        for (int i = 0; i < count; ++i)
            at = whole.indexOf("\r" + line, at + 1);
        return whole.left(at + 1);
    };

    const struct { const char* name; QByteArray data; bool cutOff; } cases[] = {
        {"whole", whole, false},
        {"four of seven recipients", cutAfter("/recip", 5), true},
        {"two of three body lines", cutAfter("/body", 3), true},
        {"earlier version, four of seven", cutAfter("/recip", 5).replace("RecipientLines\t7\r", ""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(QStringLiteral("kopie.brv")), c.data);
        MailDocument copy;
        const storage::LoadResult r = load(copy, QStringLiteral("kopie.brv"));
        ASSERT_TRUE(r.ok);
        // A non-empty warning must appear exactly when the copy is cut off, and fileCutOff must
        // agree with it.
        EXPECT_EQ(!r.warning.isEmpty(), c.cutOff) << r.warning.toStdString();
        EXPECT_EQ(copy.fileCutOff, c.cutOff);
    }

    // Neither an empty body nor a list the settings keep out of the file
    // announces lines that are not there.
    MailDocument bare;
    bare.recipientList.appendRecipient();
    // A setting of 0 keeps the recipient list out of the file. Together with the empty body, the
    // file announces no lines it lacks.
    prefs.saveRecipientList = 0;
    save(bare, QStringLiteral("leer.brv"));
    MailDocument reopened;
    const storage::LoadResult r = load(reopened, QStringLiteral("leer.brv"));
    EXPECT_TRUE(r.warning.isEmpty()) << r.warning.toStdString();
    EXPECT_FALSE(reopened.fileCutOff);
}

TEST_F(DocumentFixture, DamagedAndHostileFilesNeverCrash)
{
    // Ten million tabs make lines with millions of empty fields, to check that splitting and field
    // mapping cope with them.
    const QByteArray tabs(10 * 1000 * 1000, '\t');
    // cutOff: the last line has no line end, which a saved file never has,
    // or fewer body lines follow than the file announces.
    const struct { const char* name; QByteArray data; bool opens; bool cutOff; } cases[] = {
        {"binary", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(5000, '\0'), false, false},
        {"truncated", "FileVersion\t2\rSubject\tHal", true, true},
        {"cut in a recipient", "FileVersion\t2\r/recip\tAnna\tanna@example.org\t1\r/recip\tBen\tben@exa", true, true},
        {"unknown keys", "FileVersion\t2\rFrobnicate\t1\r\t\t\rSubject\tok\r", true, false},
        {"invalid utf8", "FileVersion\t2\rSubject\t\xff\xfe\xc3\r/recip\t\xc3\x28\tx@y.de\r", true, false},
        {"ten million tabs", "FileVersion\t2\r/recip" + tabs + "\r/alignment" + tabs + "\rOptTags" + tabs + "\r", true, false},
        {"huge numbers", "FileVersion\t2\rLines\t99999999999\rWindowWidth\t-5\rDeliveryEncoding\t999999\r/body\tx\r", true, true},
        {"short recipient", "FileVersion\t2\r/recip\tAnna\r/recip\r", true, false},
        {"odd style", "FileVersion\t2\rMailFormat\t4\r/style\tZZ1\r/alignment\tx,y\t-1,2\t,\r", true, false},
        {"empty", "", true, false},
    };
    for (const auto& c : cases) {
        const QString name = QStringLiteral("h.brv");
        writeFile(path(name), c.data);
        // The modification time and content are recorded first, to prove that loading, even of a
        // damaged file, never writes to it.
        const QDateTime before = QFileInfo(path(name)).lastModified();
        MailDocument doc;
        const storage::LoadResult r = load(doc, name);
        EXPECT_EQ(r.ok, c.opens) << c.name;
        if (!r.ok) {
            // A file that does not open gets the message naming it as no document of this program,
            // with the file name in quotes.
            EXPECT_EQ(r.message, QStringLiteral("Die Datei \"h.brv\" ist kein Brevora-Mailer-Dokument.")) << c.name;
        }
        EXPECT_EQ(r.warning.isEmpty(), !c.cutOff) << c.name;
        EXPECT_EQ(QFileInfo(path(name)).lastModified(), before) << c.name;
        EXPECT_EQ(readFile(path(name)), c.data) << c.name;
    }
    // Neither a missing file, nor a folder, nor a pipe (whose opening would
    // wait for a writer for ever).
    QDir(dir.path()).mkdir(QStringLiteral("ordner.brv"));
    // Creates a named pipe with owner read and write rights. The assert stops the test if the
    // platform refuses.
    ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe.brv")).constData(), 0600), 0);
    // A missing file, a folder and a pipe each give the "cannot be opened" message with the name.
    for (const char* name : {"no-such.brv", "ordner.brv", "pipe.brv"}) {
        MailDocument doc;
        const storage::LoadResult r = load(doc, QString::fromLatin1(name));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.").arg(QString::fromLatin1(name)));
    }
}

TEST_F(DocumentFixture, EveryCharacterSetNumberOfTheMenuComesBack)
{
    // The menu's numbers are not its positions: ISO-8859-15 is 50, EUC-JP
    // 60, Windows-1258 35 and Windows-874 36.
    for (const int index : {0, 24, 34, 35, 36, 50, 60}) {
        writeFile(path("enc.brv"), "FileVersion\t2\rDeliveryEncoding\t" + QByteArray::number(index) + "\r");
        MailDocument doc;
        ASSERT_TRUE(load(doc, QStringLiteral("enc.brv")).ok);
        // The stored number comes back unchanged in characterSet, not translated to a menu
        // position.
        EXPECT_EQ(doc.characterSet, index);
    }
}

// Tag names are indexed from 1. A name that is empty or blanks only, and every index past the end
// of the line, gets the factory name "Opt" followed by its number.
TEST_F(DocumentFixture, BlankTagNamesAreTheFactoryNames)
{
    // The tab-separated fields are "Kunde", " ", "" and "Ort", for tags 1 to 4.
    writeFile(path("tags.brv"), "FileVersion\t2\rOptTags\tKunde\t \t\tOrt\r");
    MailDocument doc;
    ASSERT_TRUE(load(doc, QStringLiteral("tags.brv")).ok);
    EXPECT_EQ(doc.optionalTagNames[1], QStringLiteral("Kunde"));
    EXPECT_EQ(doc.optionalTagNames[2], QStringLiteral("Opt2"));
    EXPECT_EQ(doc.optionalTagNames[3], QStringLiteral("Opt3"));
    EXPECT_EQ(doc.optionalTagNames[4], QStringLiteral("Ort"));
    EXPECT_EQ(doc.optionalTagNames[20], QStringLiteral("Opt20")) << "a short line";
}

TEST_F(DocumentFixture, AByteOrderMarkDoesNotHideTheVersion)
{
    writeFile(path("bom.brv"), "\xEF\xBB\xBF" "FileVersion\t2\rSubject\tM\xC3\xBCller\r");
    MailDocument doc;
    ASSERT_TRUE(load(doc, QStringLiteral("bom.brv")).ok);
    // The UTF-8 bytes for ü decode correctly, which shows the version line behind the byte order
    // mark was recognised.
    EXPECT_EQ(doc.subject, QStringLiteral("Müller"));
}

// The field order of a /recip line is: first name, address, checked flag, the 20 optional fields,
// reserved, detail text, status, last name and company.
TEST_F(DocumentFixture, RecipientLinesFollowTheFieldTable)
{
    writeFile(path("r.brv"), "FileVersion\t2\r"
                         "/recip\tAnna\tanna@example.org\t\tO1\tO2\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tO20\tR\tD2\tSent\tBerg\tACME\r"
                         "/recip\tBen\tben@example.org\t0\r");
    MailDocument doc;
    ASSERT_TRUE(load(doc, QStringLiteral("r.brv")).ok);
    const RecipientList& list = doc.recipientList;
    ASSERT_EQ(list.rowCount(), 2);
    // The first row's flag field is empty, the second row's is "0".
    EXPECT_TRUE(list.isChecked(0)) << "an empty flag field counts as checked";
    EXPECT_FALSE(list.isChecked(1));
    EXPECT_EQ(list.gCheckedRecipients(), 1);
    EXPECT_EQ(list.cell(0, kOptFirst), QStringLiteral("O1"));
    EXPECT_EQ(list.cell(0, kOptFirst + 1), QStringLiteral("O2"));
    EXPECT_EQ(list.cell(0, kOptLast), QStringLiteral("O20"));
    EXPECT_EQ(list.cell(0, kReserved), QStringLiteral("R"));
    EXPECT_EQ(list.cell(0, kDetailText), QStringLiteral("D2"));
    EXPECT_EQ(list.status(0), QStringLiteral("Sent"));
    // The picture is derived from the status text on load, and "Sent" gives IconSent.
    EXPECT_EQ(list.picture(0), RowPicture::IconSent);
    EXPECT_EQ(list.cell(0, kLastName), QStringLiteral("Berg"));
    EXPECT_EQ(list.cell(0, kCompany), QStringLiteral("ACME"));
    // The second row stops after its flag, so every later cell, status included, is empty.
    EXPECT_EQ(list.cell(1, kStatus), QString());
}

TEST_F(DocumentFixture, RecipientCountOnlySizesTheList)
{
    // A count far beyond what the file holds, one below the rows present and
    // a negative one: the rows read are the rows in the file.
    for (const char* count : {"2000000000", "1", "-7", "x"}) {
        writeFile(path("n.brv"), QByteArray("FileVersion\t2\rRecipients\t") + count
                                 + "\r/recip\tAnna\tanna@example.org\t1\r/recip\tBen\tBen@Example.org\t0\r");
        MailDocument doc;
        ASSERT_TRUE(load(doc, QStringLiteral("n.brv")).ok) << count;
        const RecipientList& list = doc.recipientList;
        ASSERT_EQ(list.rowCount(), 2) << count;
        EXPECT_EQ(list.cell(1, kAddress), QStringLiteral("Ben@Example.org")) << count;
        // gAddressBase gets one entry per row read, not per announced count, for every one of the
        // four counts.
        EXPECT_EQ(list.gAddressBase.size(), 2) << count;
        EXPECT_TRUE(list.gAddressBase.contains(QStringLiteral("ben@example.ORG"))) << count;
    }
}

TEST_F(DocumentFixture, RecipientLinesWithBadUtf8AndHugeCellsRoundTrip)
{
    // Invalid and truncated UTF-8 decode as QString::fromUtf8 decodes them;
    // a row longer than 65535 characters keeps every cell; control
    // characters other than the separators become blanks.
    const QByteArray huge(70000, 'h');
    const QByteArray file = "FileVersion\t2\r"
                            "/recip\tA\xff" "b\ta@example.org\t1\t" + huge + "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tO20\tR\tD\t\tL\xc3\r"
                            "/recip\tZo\xc3\xab\tz@example.org\t0\t\x01x\r";
    writeFile(path("u.brv"), file);
    MailDocument doc;
    ASSERT_TRUE(load(doc, QStringLiteral("u.brv")).ok);
    const RecipientList& list = doc.recipientList;
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.cell(0, kFirstName), QString::fromUtf8("A\xff" "b"));
    // fromLatin1 gives the same text as UTF-8 here, because the cell is all 'h'.
    EXPECT_EQ(list.cell(0, kOptFirst), QString::fromLatin1(huge));
    EXPECT_EQ(list.cell(0, kOptLast), QStringLiteral("O20"));
    EXPECT_EQ(list.cell(0, kReserved), QStringLiteral("R"));
    EXPECT_EQ(list.cell(0, kDetailText), QStringLiteral("D"));
    EXPECT_EQ(list.cell(0, kLastName), QString::fromUtf8("L\xc3"));
    // The row ends after the last name, so the company cell is empty.
    EXPECT_EQ(list.cell(0, kCompany), QString());
    EXPECT_EQ(list.cell(1, kFirstName), QStringLiteral("Zoë"));
    // The 0x01 byte in the second row became a blank.
    EXPECT_EQ(list.cell(1, kOptFirst), QStringLiteral(" x"));

    // Saved and loaded again, the list comes back cell for cell.
    const QByteArray saved = save(doc, QStringLiteral("u2.brv"));
    MailDocument back;
    ASSERT_TRUE(load(back, QStringLiteral("u2.brv")).ok);
    ASSERT_EQ(back.recipientList.rowCount(), 2);
    // Column 0 is left out of the comparison; every cell from column 1 up to kColumnCount must
    // match.
    for (int row = 0; row < 2; ++row)
        for (int c = 1; c < kColumnCount; ++c)
            EXPECT_EQ(back.recipientList.cell(row, c), list.cell(row, c)) << row << ' ' << c;
    // Saving the reloaded list again gives the same bytes, so decoding the bad bytes once does not
    // keep changing the file.
    EXPECT_EQ(save(back, QStringLiteral("u3.brv")), saved);
}
