/*
 * Tests writing and reading tab-separated recipient list files, and the link between a document's
 * RecipientList and a folder of such files. Each ListFileTest gets a fresh temporary directory and
 * a ScriptedUser, whose answers pick the dialog buttons and whose asked and beeps record what the
 * user was shown. ListLinkTest adds a RecipientList and a ListLink on a Listen subfolder. It
 * drives them the way the window does: load the choices, pick an entry, edit a cell, then update,
 * save, create or delete. After each step it checks the linked-file fields of the list and the
 * files on disk.
 */
#include "recipients/ListFile.h"
#include "recipients/ListFolder.h"
#include "recipients/ListLink.h"
#include "recipients/RecipientList.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recipients;

namespace {

// Slot 0 is left unset, so the names run Feld 1 to Feld 20, matching the header the export writes.
OptionalFieldNames optionalNames()
{
    OptionalFieldNames names;
    for (int k = 1; k <= 20; ++k)
        names[size_t(k)] = QStringLiteral("Feld %1").arg(k);
    return names;
}

// Only optional fields 1, 10 and 20 are set: enough to show that both ends and the middle of the
// optional block land in their own columns.
struct Recipient {
    QString first, last, company, address, opt1, opt10, opt20;
    bool checked = true;
};

// With kOptFirst as field 1, kOptFirst + 9 is field 10. Returns the index of the new row.
int appendRow(RecipientList& list, const Recipient& r)
{
    const int row = list.appendRecipient();
    list.setCell(row, kFirstName, r.first);
    list.setCell(row, kLastName, r.last);
    list.setCell(row, kCompany, r.company);
    list.setCell(row, kAddress, r.address);
    list.setCell(row, kOptFirst, r.opt1);
    list.setCell(row, kOptFirst + 9, r.opt10);
    list.setCell(row, kOptLast, r.opt20);
    list.setChecked(row, r.checked);
    return row;
}

class ListFileTest : public ::testing::Test {
protected:
    // QTemporaryDir removes its directory when the fixture is destroyed, so no file outlives its
    // test.
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    ScriptedUser user;
    QTemporaryDir dir;
};

TEST_F(ListFileTest, WrittenRowsReadBackAsTheyWere)
{
    const std::vector<Recipient> rows = {
        {"Jürgen", "Größe", "Bäckerei Öztürk", "juergen@example.org", "Straße 1", "zehn", "zwanzig", true},
        {"", "", "", "leer@example.org", "", "", "", true},
        {"Anna", "Berg", "", "anna@example.org", "", "", "", false},
        {"Zoë", "", "Firma", "zoe@example.org", "", "", "letztes", false},
    };
    RecipientList written;
    for (const Recipient& r : rows)
        appendRow(written, r);
    // Status, picture and detail text are set so that reading back can show none of them is
    // stored: the loaded rows have an empty status and the plain recipient picture.
    written.setStatus(0, kStatusSent, RowPicture::IconSent);
    written.setCell(0, kDetailText, QStringLiteral("Notiz"));
    written.expand(0); // the detail row is never written

    const QString file = path(QStringLiteral("Kunden"));
    // Mode 0 writes every row; mode 1, in the next test, writes only selected rows.
    ASSERT_TRUE(List_ExportAddressList(written, file, kListEncoding, 0, optionalNames()));

    // The export ends lines with a bare CR, so splitting on CR alone yields one entry per line.
    const QStringList lines = QString::fromUtf8(readFile(file)).split(u'\r');
    ASSERT_EQ(lines.size(), int(rows.size()) + 2); // header, rows, nothing after the last line end
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Vorname\tNachname\tFirma\tE-Mail Adresse\tFeld 1\t")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tFeld 20")));
    EXPECT_EQ(lines[1].left(lines[1].indexOf(QStringLiteral("\tStraße"))),
              QStringLiteral("Jürgen\tGröße\tBäckerei Öztürk\tjuergen@example.org"));
    for (int i = 1; i <= int(rows.size()); ++i) {
        // 24 tabs make 25 fields: 4 base fields, 20 optional fields and a send flag, which is X
        // for an unchecked row and empty otherwise.
        EXPECT_EQ(lines[i].count(u'\t'), 24) << i;
        EXPECT_EQ(lines[i].endsWith(u'X'), !rows[size_t(i - 1)].checked) << i;
    }
    EXPECT_TRUE(lines.last().isEmpty());

    RecipientList read;
    const ListLoadResult loaded = List_Load(read, file, false, kListEncoding);
    EXPECT_TRUE(loaded.read);
    EXPECT_EQ(loaded.added, int(rows.size()));
    ASSERT_EQ(read.rowCount(), int(rows.size()));
    for (int i = 0; i < read.rowCount(); ++i) {
        const Recipient& r = rows[size_t(i)];
        EXPECT_EQ(read.cell(i, kFirstName), r.first) << i;
        EXPECT_EQ(read.cell(i, kLastName), r.last) << i;
        EXPECT_EQ(read.cell(i, kCompany), r.company) << i;
        EXPECT_EQ(read.cell(i, kAddress), r.address) << i;
        EXPECT_EQ(read.cell(i, kOptFirst), r.opt1) << i;
        EXPECT_EQ(read.cell(i, kOptFirst + 9), r.opt10) << i;
        EXPECT_EQ(read.cell(i, kOptLast), r.opt20) << i;
        EXPECT_EQ(read.isChecked(i), r.checked) << i;
        EXPECT_TRUE(read.status(i).isEmpty()) << i;
        EXPECT_EQ(read.picture(i), RowPicture::IconRecipient) << i;
    }
    // Two of the four rows are checked. The lookup with ZOE finds zoe, so the registered addresses
    // ignore case.
    EXPECT_EQ(read.gCheckedRecipients(), 2);
    EXPECT_TRUE(read.gAddressBase.contains(QStringLiteral("ZOE@example.org")));
}

TEST_F(ListFileTest, SelectedRowsOnlyInModeOne)
{
    RecipientList list;
    appendRow(list, {"A", "", "", "a@example.org", "", "", ""});
    appendRow(list, {"B", "", "", "b@example.org", "", "", ""});
    // Row 1 is the only selected row, so only its address may appear in the mode 1 text.
    list.setSelected(1, true);
    const QString text = ListFileText(list, 1, {});
    EXPECT_FALSE(text.contains(QStringLiteral("a@example.org")));
    EXPECT_TRUE(text.contains(QStringLiteral("b@example.org")));
}

// Lines may have fewer fields than the export writes. The loader finds the address in field 2, 3
// or 4 and leaves the fields before it empty.
TEST_F(ListFileTest, ShorterLinesAreReadAsFarAsTheyGo)
{
    struct Case {
        const char* line;
        const char* first;
        const char* last;
        const char* company;
        const char* address;
        const char* opt1;
        const char* opt11;
        bool checked;
    };
    const Case cases[] = {
        {"Anna\tBerg\tACME\tanna@example.org", "Anna", "Berg", "ACME", "anna@example.org", "", "", true},
        // The address in field 3: no company.
        {"Bert\tBaum\tbert@example.org", "Bert", "Baum", "", "bert@example.org", "", "", true},
        // The address in field 2: no last name either.
        {"Carla\tcarla@example.org", "Carla", "", "", "carla@example.org", "", "", true},
        // An older file: optional fields 1 to 10 only.
        {"Dora\tDach\tD AG\tdora@example.org\to1\to2\to3\to4\to5\to6\to7\to8\to9\to10", "Dora", "Dach", "D AG",
         "dora@example.org", "o1", "", true},
        {"Emil\t\t\temil@example.org\t\t\t\t\t\t\t\t\t\t\tzehn+1\t\t\t\t\t\t\t\t\t\tX", "Emil", "", "",
         "emil@example.org", "", "zehn+1", false},
        // Blanks and angle brackets around the address are cleaned away.
        {"Fritz\tFeld\t\t <fritz@example.org> ", "Fritz", "Feld", "", "fritz@example.org", "", "", true},
    };
    // An empty line follows the header, the case lines end in LF, and the last line ends in CR and
    // holds no address. Neither the empty line nor that last line may add a row, so the list must
    // hold exactly one row per case.
    QByteArray content = "Vorname\tNachname\tFirma\tE-Mail Adresse\r\n\r\n";
    for (const Case& c : cases)
        content += QByteArray(c.line) + "\n";
    content += "kein Empfänger\tauch nicht\r";
    const QString file = path(QStringLiteral("Alt"));
    writeFile(file, content);

    RecipientList list;
    const ListLoadResult loaded = List_Load(list, file, false, kListEncoding);
    ASSERT_EQ(list.rowCount(), int(std::size(cases)));
    EXPECT_EQ(loaded.added, int(std::size(cases)));
    for (int i = 0; i < list.rowCount(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.line);
        EXPECT_EQ(list.cell(i, kFirstName), QString::fromUtf8(c.first));
        EXPECT_EQ(list.cell(i, kLastName), QString::fromUtf8(c.last));
        EXPECT_EQ(list.cell(i, kCompany), QString::fromUtf8(c.company));
        EXPECT_EQ(list.cell(i, kAddress), QString::fromUtf8(c.address));
        EXPECT_EQ(list.cell(i, kOptFirst), QString::fromUtf8(c.opt1));
        // kOptFirst + 10 is optional field 11. In the Emil line, 11 tabs after the address put
        // "zehn+1" in field 15, and ten more put X in field 25, unchecking that row.
        EXPECT_EQ(list.cell(i, kOptFirst + 10), QString::fromUtf8(c.opt11));
        EXPECT_EQ(list.isChecked(i), c.checked);
    }
}

TEST_F(ListFileTest, EveryKindOfLineEndCountsForTheProgress)
{
    // Ten lines: a byte order mark before the first, LF then CR as two line
    // ends, an empty line, and the piece after the last line end.
    const QByteArray content = "\xEF\xBB\xBF" "Anna\tanna@example.org\r\n"
                               "Bert\tbert@example.org\n"
                               "Carla\tcarla@example.org\n\r"
                               "Dora\t\t\tdora@example.org" + QByteArray(21, '\t') + "X\tmehr\r"
                               "Emil\temil@example.org\r"
                               "\r"
                               "Fritz\tfritz@example.org\r\n"
                               "Gerd\tgerd@example.org\r";
    const QString file = path(QStringLiteral("Gemischt"));
    writeFile(file, content);

    RecipientList list;
    std::vector<std::pair<int, int>> reported;
    const ListLoadResult loaded = List_Load(list, file, false, kListEncoding,
                                            [&](int line, int lines) { reported.emplace_back(line, lines); });
    // Seven lines have names, giving seven rows; the empty line and the empty piece after the last
    // CR add none.
    EXPECT_EQ(loaded.added, 7);
    EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{2, 10}, {4, 10}, {6, 10}, {8, 10}, {10, 10}}));
    ASSERT_EQ(list.rowCount(), 7);
    EXPECT_EQ(list.cell(0, kFirstName), QStringLiteral("Anna"));
    // Dora's address is in field 4; 21 tabs then put X in field 25, followed by a 26th field.
    EXPECT_EQ(list.cell(3, kAddress), QStringLiteral("dora@example.org"));
    EXPECT_FALSE(list.isChecked(3)) << "fields after the send flag do not hide it";
    EXPECT_EQ(list.cell(6, kFirstName), QStringLiteral("Gerd"));
}

TEST_F(ListFileTest, DuplicateCheckSkipsRegisteredAddresses)
{
    const QString file = path(QStringLiteral("Doppelt"));
    // The second address differs from the first only in case.
    writeFile(file, "A\t\t\ta@example.org\rB\t\t\tA@EXAMPLE.ORG\r");
    RecipientList checked;
    // With the duplicate check on, the second row is skipped because its address is already
    // registered; with it off, both rows load.
    List_Load(checked, file, true, kListEncoding);
    EXPECT_EQ(checked.rowCount(), 1);
    RecipientList unchecked;
    List_Load(unchecked, file, false, kListEncoding);
    EXPECT_EQ(unchecked.rowCount(), 2);
}

TEST_F(ListFileTest, AMissingFileReadsNothing)
{
    RecipientList list;
    const ListLoadResult loaded = List_Load(list, path(QStringLiteral("fehlt")), false, kListEncoding);
    // A missing file is reported through read and error rather than by adding rows.
    EXPECT_FALSE(loaded.read);
    EXPECT_FALSE(loaded.error.isEmpty());
    EXPECT_EQ(list.rowCount(), 0);
}

TEST(ListFolderNames, NamesThatWouldLeaveTheFolderOrHideAreRefused)
{
    // NameProblem returns an empty text for an accepted name and a message otherwise. Refused:
    // empty or blank names, "." and "..", path separators, a colon, a leading dot and control
    // characters.
    for (const char* bad : {"", "  ", ".", "..", "../Kunden", "a/b", "/etc/passwd", ".versteckt", "a:b", "Zeile\nzwei",
                            "Tab\tname", "nul\x01"}) {
        EXPECT_FALSE(ListFolder::NameProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
    }
    // Dots inside or at the end pass as long as the name is not "." or "..".
    for (const char* good : {"Kunden", "Kunden 2024", "Müller & Söhne", "a.b", "x.."})
        EXPECT_TRUE(ListFolder::NameProblem(QString::fromUtf8(good)).isEmpty()) << good;
}

// ---- the document's link to the lists folder ---------------------------------------------

class ListLinkTest : public ListFileTest {
protected:
    void SetUp() override
    {
        // The folder must exist before the ListLink is built on it; a fatal failure here skips the
        // test body.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Listen"))));
        // Counts each change reported for the document, so tests can check that loading or saving
        // raised one.
        list.onDocumentChanged = [this] { ++changes; };
        link = std::make_unique<ListLink>(list, ListFolder(path(QStringLiteral("Listen"))), fieldNames);
        // What the name dialog does: the name typed, checked before it closes.
        link->askNewListName = [this] { return link->acceptListName(listName) ? listName : QString(); };
    }
    QString listFile(const QString& name) const { return QDir(path(QStringLiteral("Listen"))).filePath(name); }
    void writeList(const QString& name, const QByteArray& rows)
    {
        // The header holds only the four base columns and ends in CR; rows must bring their own
        // CR.
        writeFile(listFile(name), "Vorname\tNachname\tFirma\tE-Mail Adresse\r" + rows);
    }
    // What the window does after an edit of a cell.
    void editFirstName(int row, const QString& name)
    {
        list.setCell(row, kFirstName, name);
        // After this call, Push_UpdateAddrList is expected to be set, marking the linked file as
        // out of date.
        list.LB_AddrList_CellAction(row, kFirstName);
    }

    RecipientList list;
    OptionalFieldNames fieldNames = optionalNames();
    int changes = 0;
    /// The name typed into the name dialog; "" cancels it.
    QString listName;
    // Declared after list and fieldNames, so it is destroyed before them.
    std::unique_ptr<ListLink> link;
};

TEST_F(ListLinkTest, ChoosingAListReplacesTheRowsAndLinksThem)
{
    writeList(QStringLiteral("Kunden"), "Anna\tBerg\t\tanna@example.org\r");
    writeList(QStringLiteral("anfragen"), "Bert\t\t\tbert@example.org\r");
    QDir().mkpath(QDir(path(QStringLiteral("Listen"))).filePath(QStringLiteral("Ordner")));
    // A subfolder and a dot file must not appear among the choices.
    writeFile(listFile(QStringLiteral(".versteckt")), "");
    appendRow(list, {"Alt", "", "", "alt@example.org", "", "", ""});

    link->loadListChoices();
    ASSERT_EQ(link->entries().size(), 2u); // no folder, no hidden file
    EXPECT_EQ(link->entries()[0].name, QStringLiteral("anfragen"));
    EXPECT_EQ(link->entries()[1].name, QStringLiteral("Kunden"));
    // The delete entry is an index in the same popup, here 4 with two lists loaded.
    EXPECT_EQ(link->deleteEntry(), 4);

    // anfragen sorts before Kunden, so the order ignores letter case, and Kunden is entry 1.
    // Choosing it replaces the old row, links the file, records entry 1, clears the changed flag
    // and unregisters the old address.
    link->Popup_Mailists_Change(1);
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.cell(0, kAddress), QStringLiteral("anna@example.org"));
    EXPECT_EQ(list.CurrentAddressList, listFile(QStringLiteral("Kunden")));
    EXPECT_EQ(list.CurrentListRow, 1);
    EXPECT_FALSE(list.Push_UpdateAddrList);
    EXPECT_FALSE(list.gAddressBase.contains(QStringLiteral("alt@example.org")));
    EXPECT_GT(changes, 0);

    editFirstName(0, QStringLiteral("Anne"));
    EXPECT_TRUE(list.Push_UpdateAddrList);
    // List_Update writes the rows back to the linked file and clears the flag; the edited name
    // then starts a line after a CR.
    link->List_Update();
    EXPECT_FALSE(list.Push_UpdateAddrList);
    EXPECT_TRUE(QString::fromUtf8(readFile(listFile(QStringLiteral("Kunden")))).contains(QStringLiteral("\rAnne\t")));

    // Appending keeps the rows there are.
    link->Popup_Mailists_Change(0, true);
    // The row of anfragen joins the existing one, and the link moves to entry 0.
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.CurrentListRow, 0);
}

TEST_F(ListLinkTest, UnsavedChangesAreAskedAboutBeforeAnotherList)
{
    writeList(QStringLiteral("A"), "Anna\t\t\tanna@example.org\r");
    writeList(QStringLiteral("B"), "Bert\t\t\tbert@example.org\r");
    link->loadListChoices();
    link->Popup_Mailists_Change(0);
    editFirstName(0, QStringLiteral("Anne"));

    // Starts at a value no entry has, so the later check proves that selectionChanged fired to put
    // the popup back on entry 0 after the cancel.
    int shown = -2;
    QObject::connect(link.get(), &ListLink::selectionChanged, [&](int entry) { shown = entry; });
    user.answers = {1}; // "Abbrechen"
    link->Popup_Mailists_Change(1);
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].objectName, QStringLiteral("Dlg_AlertUpdateListChanges"));
    EXPECT_EQ(user.asked[0].buttons,
              (QStringList{QStringLiteral("Aktualisieren"), QStringLiteral("Abbrechen"), QStringLiteral("Verwerfen")}));
    // Cancel keeps the edit, the link and the changed flag.
    EXPECT_EQ(list.cell(0, kFirstName), QStringLiteral("Anne"));
    EXPECT_EQ(list.CurrentListRow, 0);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(list.Push_UpdateAddrList);

    user.answers = {2}; // "Verwerfen": the file stays as it was
    link->Popup_Mailists_Change(1);
    EXPECT_EQ(list.cell(0, kFirstName), QStringLiteral("Bert"));
    EXPECT_FALSE(QString::fromUtf8(readFile(listFile(QStringLiteral("A")))).contains(QStringLiteral("Anne")));

    // An edit of B, then Update: B is written before A is loaded.
    editFirstName(0, QStringLiteral("Berta"));
    user.answers = {0}; // "Aktualisieren"
    link->Popup_Mailists_Change(0);
    EXPECT_TRUE(QString::fromUtf8(readFile(listFile(QStringLiteral("B")))).contains(QStringLiteral("\rBerta\t")));
    EXPECT_EQ(list.cell(0, kFirstName), QStringLiteral("Anna"));
}

TEST_F(ListLinkTest, TheUpdateQuestionAnswersWithItsButton)
{
    writeList(QStringLiteral("A"), "Anna\t\t\tanna@example.org\r");
    link->loadListChoices();
    link->Popup_Mailists_Change(0);
    // Without unsaved edits, Update comes back at once and no dialog is shown.
    EXPECT_EQ(link->askUpdateListChanges(), ListUpdateAnswer::Update) << "nothing to ask";
    EXPECT_TRUE(user.asked.empty());

    const struct {
        int button;
        ListUpdateAnswer answer;
        bool written;
    } cases[] = {
        {1, ListUpdateAnswer::Cancel, false},
        {2, ListUpdateAnswer::Discard, false},
        {0, ListUpdateAnswer::Update, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        editFirstName(0, QStringLiteral("Anne %1").arg(c.button));
        user.answers = {c.button};
        EXPECT_EQ(link->askUpdateListChanges(), c.answer);
        // Only Update writes the file. After Cancel or Discard the flag stays set, so each round
        // starts with unsaved edits.
        EXPECT_EQ(QString::fromUtf8(readFile(listFile(QStringLiteral("A")))).contains(QStringLiteral("Anne")),
                  c.written);
        EXPECT_EQ(list.Push_UpdateAddrList, !c.written);
    }
}

TEST_F(ListLinkTest, SavingUnderANameWritesAndLinksTheNewList)
{
    appendRow(list, {"Anna", "", "", "anna@example.org", "", "", ""});
    appendRow(list, {"Bert", "", "", "bert@example.org", "", "", ""});
    appendRow(list, {"Dora", "", "", "dora@example.org", "", "", ""});
    list.setStatus(1, kStatusSent, RowPicture::IconSent);
    list.setStatus(2, kStatusFailed, RowPicture::IconStop);
    list.setSelected(1, true);
    list.setSelected(2, true);
    link->loadListChoices();
    listName = QStringLiteral("Auswahl");
    const int changesBefore = changes;
    // Mode 1 saves only the selected rows under the name from the dialog. The list keeps just
    // those rows with their statuses, clears the selection, and links the new file as entry 0.
    link->List_Save(1);
    EXPECT_EQ(link->entries().size(), 1u);
    EXPECT_EQ(list.CurrentListRow, 0);
    EXPECT_EQ(list.CurrentAddressList, listFile(QStringLiteral("Auswahl")));
    EXPECT_GT(changes, changesBefore);
    // The selected rows stay as they were, statuses included: a list file
    // keeps none, and a sent recipient read back would be mailed again.
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.cell(0, kAddress), QStringLiteral("bert@example.org"));
    EXPECT_EQ(list.status(0), kStatusSent);
    EXPECT_EQ(list.status(1), kStatusFailed);
    EXPECT_EQ(list.firstSelected(), -1);
    EXPECT_FALSE(list.gAddressBase.contains(QStringLiteral("anna@example.org")));
    EXPECT_TRUE(list.gAddressBase.contains(QStringLiteral("dora@example.org")));
    // Header plus two rows gives three CRs.
    EXPECT_EQ(QString::fromUtf8(readFile(listFile(QStringLiteral("Auswahl")))).count(u'\r'), 3);
    // Removing row 1 leaves Bert. Carla is added next, so the list now differs from the file.
    list.removeRow(1);

    // The name exists: "Abbrechen" writes nothing, "Ersetzen" replaces it.
    appendRow(list, {"Carla", "", "", "carla@example.org", "", "", ""});
    const QByteArray before = readFile(listFile(QStringLiteral("Auswahl")));
    user.answers = {1}; // "Abbrechen"
    // Mode 0 saves all rows; the name already exists, so the user is asked first.
    link->List_Save(0);
    EXPECT_EQ(user.asked.back().objectName, QStringLiteral("Dlg_AlertListExists"));
    EXPECT_EQ(user.asked.back().text, QStringLiteral("Liste 'Auswahl' schon vorhanden ist."));
    EXPECT_EQ(readFile(listFile(QStringLiteral("Auswahl"))), before);

    user.answers = {0}; // "Ersetzen"
    link->List_Save(0);
    // Replace rewrites the file without adding a choice, and the rows and statuses in the list
    // stay as they were.
    EXPECT_NE(readFile(listFile(QStringLiteral("Auswahl"))), before);
    EXPECT_EQ(link->entries().size(), 1u);
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.status(0), kStatusSent);
    EXPECT_FALSE(list.Push_UpdateAddrList);
}

TEST_F(ListLinkTest, HostileNamesWriteNothingOutsideTheFolder)
{
    appendRow(list, {"Anna", "", "", "anna@example.org", "", "", ""});
    link->loadListChoices();
    // Each name is refused with Dlg_AlertListFile, so nothing is written inside or beside the
    // folder, and no file becomes linked.
    for (const QString& name : {QStringLiteral("../draussen"), QStringLiteral(".."), QStringLiteral("a/b")}) {
        listName = name;
        link->List_Save(0);
        EXPECT_EQ(user.asked.back().objectName, QStringLiteral("Dlg_AlertListFile")) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("draussen"))));
    EXPECT_TRUE(QDir(path(QStringLiteral("Listen"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(list.CurrentAddressList.isEmpty());
}

TEST_F(ListLinkTest, NewAndDeletedLists)
{
    writeList(QStringLiteral("Alt"), "Anna\t\t\tanna@example.org\r");
    link->loadListChoices();

    // Nothing linked: the delete entry only beeps.
    link->Popup_Mailists_Change(link->deleteEntry());
    EXPECT_EQ(user.beeps, 1);
    EXPECT_TRUE(QFile::exists(listFile(QStringLiteral("Alt"))));

    link->Popup_Mailists_Change(0);
    user.answers = {1}; // "Abbrechen"
    link->Popup_Mailists_Change(link->deleteEntry());
    // Cancelling the delete question keeps the link and the file.
    EXPECT_EQ(list.CurrentListRow, 0);
    EXPECT_TRUE(QFile::exists(listFile(QStringLiteral("Alt"))));

    user.answers = {0}; // "OK"
    link->Popup_Mailists_Change(link->deleteEntry());
    // OK removes the file and empties the choices and the rows. It also unlinks, setting
    // CurrentListRow to -1 and clearing the path.
    EXPECT_FALSE(QFile::exists(listFile(QStringLiteral("Alt"))));
    EXPECT_TRUE(link->entries().empty());
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.CurrentListRow, -1);
    EXPECT_TRUE(list.CurrentAddressList.isEmpty());
    EXPECT_EQ(list.ST_UserCount(), QStringLiteral("Nach Leeren"));

    appendRow(list, {"Bert", "", "", "bert@example.org", "", "", ""});
    listName.clear(); // the name dialog cancelled
    link->ListNewListMenu();
    EXPECT_EQ(list.rowCount(), 1) << "a new list without a name empties nothing";
    listName = QStringLiteral("Neu");
    // With a name, ListNewListMenu empties the rows and writes a file holding only the header.
    link->ListNewListMenu();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.CurrentAddressList, listFile(QStringLiteral("Neu")));
    EXPECT_EQ(QString::fromUtf8(readFile(listFile(QStringLiteral("Neu")))).count(u'\r'), 1); // the header only

    // A list that cannot be removed stays linked with its rows, and the
    // user is told.
    writeList(QStringLiteral("Fest"), "Carla\t\t\tcarla@example.org\r");
    link->loadListChoices();
    link->Popup_Mailists_Change(0); // "Fest" sorts before "Neu"
    ASSERT_EQ(list.rowCount(), 1);
    ASSERT_TRUE(QFile::remove(listFile(QStringLiteral("Fest"))));
    // A non-empty folder under the list's name makes removing it fail.
    ASSERT_TRUE(QDir().mkpath(listFile(QStringLiteral("Fest")) + QStringLiteral("/inhalt")));
    user.answers = {0, 0}; // "OK", then the failure's "OK"
    link->Popup_Mailists_Change(link->deleteEntry());
    EXPECT_TRUE(user.asked.back().text.startsWith(QStringLiteral("Die Liste „Fest“ konnte nicht entfernt werden")))
        << user.asked.back().text.toStdString();
    // After the failure, both choices remain and the rows stay linked.
    EXPECT_EQ(link->entries().size(), 2u);
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.CurrentListRow, 0);
}

} // namespace
