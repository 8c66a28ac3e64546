/*
 * Tests the operations a user triggers on a RecipientList: adding and removing recipients,
 * checkbox clicks that spread over a selection, address edits that are cleaned, checked and tested
 * for duplicates, and marking, selecting and resetting by status. The fixture builds one list next
 * to a ScriptedUser that answers its dialogs and counts onDocumentChanged calls. Its helpers
 * replay what the view does: begin an edit, write the cell, then report the cell action. Table
 * tests build a fresh user and list for each case. Checks cover cell text, status, picture, the
 * checked count and the address registry gAddressBase, which matches addresses without regard to
 * case.
 */
#include "recipients/RecipientList.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace recipients;

namespace {

// The exact alert text expected when a recipient is added to a list with rows but no list file; it
// is compared character for character.
const QString kNoListText = QString::fromUtf8(
    "Sie haben gerade damit begonnen, im aktuellen Dokument einen Empfänger zuzufügen oder zu verändern. "
    "Ihre Änderungen gelten nur für dieses Dokument. Wollen Sie fortfahren?");

class RecipientListOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts every change notification; the add test expects at least one and the remove-all
        // test exactly one.
        list.onDocumentChanged = [this] { ++changes; };
    }

    // A recipient as an import adds it: the address registered by asking.
    int add(const QString& address, const QString& status = {})
    {
        // appendRecipient and setCell leave the registry alone; the Recipient_isDuplicate call
        // below registers the address, so a repeated address in one test fails this check.
        const int row = list.appendRecipient();
        list.setCell(row, kAddress, address);
        // A status other than kStatusSent gets the stop icon.
        if (!status.isEmpty())
            list.setStatus(row, status, status == kStatusSent ? RowPicture::IconSent : RowPicture::IconStop);
        EXPECT_FALSE(list.Recipient_isDuplicate(address));
        return row;
    }
    void select(std::initializer_list<int> rows)
    {
        // Clearing first makes the given rows the whole selection rather than an addition to it.
        list.clearSelection();
        for (int r : rows)
            list.setSelected(r, true);
    }
    // What the view does: flips the clicked box, then reports the action.
    void clickBox(int row)
    {
        // The flag is flipped before the action is reported, so the list sees the new state of the
        // clicked row and applies it to the selection.
        list.setChecked(row, !list.isChecked(row));
        list.LB_AddrList_CellAction(row, kSendFlag);
    }
    void typeAddress(int row, const QString& typed)
    {
        // Cell_EditBegan stores the address before the edit in SelectedAddress; the cell action
        // uses it to restore the cell or drop the old registration.
        list.Cell_EditBegan(row);
        list.setCell(row, kAddress, typed);
        list.LB_AddrList_CellAction(row, kAddress);
    }
    int countChecked() const
    {
        // Counts checked recipient rows directly, skipping detail rows, to cross-check
        // gCheckedRecipients, which the list keeps as a running count.
        int n = 0;
        for (int i = 0; i < list.rowCount(); ++i)
            n += !list.isDetailRow(i) && list.isChecked(i);
        return n;
    }

    // Declared before list, so it is constructed first and destroyed last.
    ScriptedUser user;
    RecipientList list;
    int changes = 0;
};

} // namespace

TEST_F(RecipientListOps, AddWarnsOnceOnAnUnlinkedListWhateverTheAnswer)
{
    add("a@example.de");
    std::vector<std::pair<int, int>> edits;
    QObject::connect(&list, &RecipientList::editCellRequested,
                     [&](int row, int column) { edits.emplace_back(row, column); });
    // Answers go by button index: 1 is "Nein" in the {"Ja", "Nein"} buttons checked below.
    user.answers = {1}; // "Nein"
    list.Recipient_Add();
    ASSERT_EQ(user.asked.size(), 1u);
    const Alert& alert = user.asked[0];
    EXPECT_EQ(alert.objectName, "Dlg_AlertNoListSelected");
    EXPECT_EQ(alert.text, kNoListText);
    EXPECT_EQ(alert.buttons, QStringList({"Ja", "Nein"}));
    EXPECT_TRUE(alert.beeps);
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_TRUE(edits.empty());

    // The warning was shown once and is not repeated even though it was refused; this call adds
    // the row.
    list.Recipient_Add();
    EXPECT_EQ(user.asked.size(), 1u);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_TRUE(list.isChecked(1));
    EXPECT_EQ(list.status(1), "");
    EXPECT_EQ(list.picture(1), RowPicture::IconRecipient);
    EXPECT_EQ(list.gCheckedRecipients(), 2);
    EXPECT_EQ(list.ST_UserSelected(), QString::fromUtf8("2 ausgewählte(r) Empfänger"));
    // The new row, not the existing one, is opened for editing at its first-name column.
    EXPECT_EQ(edits, (std::vector<std::pair<int, int>>{{1, int(kFirstName)}}));
    EXPECT_GT(changes, 0);
}

TEST(RecipientListOpsTable, AddWarnsOnlyWithRowsAndNoListFile)
{
    struct Case { bool withRow; QString listFile; bool warns; };
    // No rows and no file: nothing to warn about; a list file: the edit goes to that list; rows
    // without a file: the only case that warns.
    const Case cases[] = {{false, {}, false}, {true, "Kunden", false}, {true, {}, true}};
    for (const Case& c : cases) {
        ScriptedUser user;
        RecipientList list;
        list.CurrentAddressList = c.listFile;
        int reported = 0;
        QObject::connect(&list, &RecipientList::updateStateChanged, [&] { ++reported; });
        if (c.withRow)
            list.appendRecipient();
        list.Recipient_Add();
        EXPECT_EQ(user.asked.size(), c.warns ? 1u : 0u) << c.withRow << c.listFile.toStdString();
        EXPECT_EQ(list.rowCount(), c.withRow ? 2 : 1);
        // The warn flag ends up cleared in every case, whether or not the alert was shown.
        EXPECT_FALSE(list.DisplayNoListSelectedAlert);
        // Push_UpdateAddrList is set only when a list file is linked, and updateStateChanged fires
        // exactly once then.
        EXPECT_EQ(list.Push_UpdateAddrList, !c.listFile.isEmpty());
        EXPECT_EQ(reported, c.listFile.isEmpty() ? 0 : 1) << "the button follows the flag";
    }
}

TEST_F(RecipientListOps, CheckboxClickInSelectionSetsAllSelectedRows)
{
    add("r0@example.de");
    add("r1@example.de", kStatusSent);
    add("r2@example.de");
    add("r3@example.de", kStatusFailed);
    add("r4@example.de", kStatusFailed);
    // Row 3 is r2's detail row; unchecking row 4 leaves r3 unchecked with kStatusFailed, so the
    // click on row 2 meets a mixed selection.
    list.expand(2); // rows: r0, r1, r2, detail, r3, r4
    list.setChecked(4, false);
    select({1, 2, 3, 4});
    ASSERT_EQ(list.gCheckedRecipients(), 4);
    // The window refreshes its counters when told of a change: the last
    // word must come after every row has changed.
    int checkedWhenTold = -1;
    // Replaces the counter with a snapshot: a notification sent while rows are still changing
    // would record a count other than 2.
    list.onDocumentChanged = [&] { checkedWhenTold = list.gCheckedRecipients(); };

    // Rows 1 and 2 go from checked to unchecked and lose their status; row 4 was already unchecked
    // and keeps Failed; the detail row is untouched; rows 0 and 5 keep their flag, leaving r0 and
    // r4 checked.
    clickBox(2); // checked -> unchecked: the selection follows
    for (int r : {1, 2}) {
        EXPECT_FALSE(list.isChecked(r)) << r;
        EXPECT_EQ(list.status(r), "") << r;
        EXPECT_EQ(list.picture(r), RowPicture::IconRecipient) << r;
    }
    EXPECT_EQ(list.status(4), kStatusFailed); // its flag did not change
    EXPECT_EQ(list.status(3), kStatusDetailRow);
    EXPECT_TRUE(list.isChecked(0));
    EXPECT_EQ(list.status(5), kStatusFailed); // outside the selection
    EXPECT_TRUE(list.isChecked(5));
    EXPECT_EQ(list.gCheckedRecipients(), 2);
    EXPECT_EQ(list.gCheckedRecipients(), countChecked());
    EXPECT_EQ(checkedWhenTold, 2);
    EXPECT_EQ(list.ST_UserSelected(), QString::fromUtf8("2 ausgewählte(r) Empfänger"));

    // Row 4 goes from unchecked to checked, so every selected recipient becomes checked: r0 to r4
    // gives 5.
    clickBox(4); // back on: again the whole selection
    for (int r : {1, 2, 4}) {
        EXPECT_TRUE(list.isChecked(r)) << r;
        EXPECT_EQ(list.status(r), "") << r;
    }
    EXPECT_EQ(list.gCheckedRecipients(), 5);
    EXPECT_EQ(list.gCheckedRecipients(), countChecked());
}

TEST_F(RecipientListOps, CheckboxClickOutsideSelectionTouchesOnlyThatRow)
{
    for (int i = 0; i < 5; ++i)
        add(QStringLiteral("r%1@example.de").arg(i), kStatusSent);
    select({2, 3});

    // Rows 0 and 4 lie outside the selection {2, 3}, so only the clicked row changes.
    clickBox(0); // above the selection
    EXPECT_FALSE(list.isChecked(0));
    EXPECT_EQ(list.status(0), ""); // a changed flag always resets the status
    EXPECT_EQ(list.picture(0), RowPicture::IconRecipient);
    clickBox(4); // below it
    EXPECT_FALSE(list.isChecked(4));
    EXPECT_EQ(list.status(4), "");
    for (int r : {1, 2, 3}) {
        EXPECT_TRUE(list.isChecked(r)) << r;
        EXPECT_EQ(list.status(r), kStatusSent) << r;
    }
    EXPECT_EQ(list.gCheckedRecipients(), 3);
    EXPECT_EQ(list.gCheckedRecipients(), countChecked());
}

TEST(RecipientListOpsTable, DuplicateAddressEditAsksAndFollowsTheAnswer)
{
    struct Case { const char* name; int dupCheck; std::deque<int> answers; bool asks; bool accepted; };
    const Case cases[] = {
        {"OK", 1, {0}, true, true},
        {"Abbrechen", 1, {1}, true, false},
        {"unchecked", 0, {}, false, true},
    };
    for (const Case& c : cases) {
        ScriptedUser user;
        RecipientList list;
        // 1 asks before accepting an address another row already has; 0 accepts it silently.
        list.askOnDuplicateAddress = c.dupCheck;
        list.appendRecipient();
        list.setCell(0, kAddress, "a@example.de");
        list.Recipient_isDuplicate("a@example.de");
        list.appendRecipient();
        list.setCell(1, kAddress, "b@example.de");
        list.Recipient_isDuplicate("b@example.de");
        // The Sent status shows whether the edit was taken: an accepted new address resets it, a
        // refused one keeps it.
        list.setStatus(1, kStatusSent, RowPicture::IconSent);
        user.answers = c.answers;

        list.Cell_EditBegan(1);
        EXPECT_EQ(list.SelectedAddress, "b@example.de");
        EXPECT_TRUE(list.AddrListCellFocused);
        list.setCell(1, kAddress, "<A@Example.de>");
        list.LB_AddrList_CellAction(1, kAddress);

        ASSERT_EQ(user.asked.size(), c.asks ? 1u : 0u) << c.name;
        if (c.asks) {
            // The other row is index 0 and is shown as "Zeile 1": numbers in the alert start at
            // one.
            const Alert& alert = user.asked[0];
            EXPECT_EQ(alert.objectName, "Dlg_AlertRecipientAlreadyExists");
            // The other row is named by its number; it has no name to show.
            EXPECT_EQ(alert.text, QString::fromUtf8("Empfänger-Adresse <A@Example.de> existiert bereits (Zeile 1). "
                                                    "Sind Sie sicher, dass Sie diese Adresse nochmals zufügen wollen?"));
            EXPECT_EQ(alert.buttons, QStringList({"OK", "Abbrechen"}));
            EXPECT_TRUE(alert.beeps);
        }
        EXPECT_EQ(list.cell(1, kAddress), c.accepted ? "A@Example.de" : "b@example.de") << c.name;
        EXPECT_EQ(list.SelectedAddress, c.accepted ? "A@Example.de" : "b@example.de") << c.name;
        EXPECT_EQ(list.status(1), c.accepted ? "" : kStatusSent) << c.name;
        // An accepted edit drops b's registration; a and A share one key, hence size 1 rather than
        // 2.
        EXPECT_EQ(list.gAddressBase.contains("b@example.de"), !c.accepted) << c.name;
        EXPECT_TRUE(list.gAddressBase.contains("a@example.de")) << c.name; // row 0 still holds it
        EXPECT_EQ(list.gAddressBase.size(), c.accepted ? 1 : 2) << c.name;
        // After the action the focus flag is cleared and the edited cell is remembered as the
        // selected one.
        EXPECT_FALSE(list.AddrListCellFocused);
        EXPECT_EQ(list.RecipientListSelectedRow, 1);
        EXPECT_EQ(list.RecipientListSelectedColumn, int(kAddress));
    }
}

// An address two rows shared stays registered while one of them holds it.
TEST_F(RecipientListOps, ChangingADuplicateKeepsTheAddressOfTheOtherRow)
{
    list.askOnDuplicateAddress = 1;
    add("x@example.de");
    add("b@example.de");
    add("c@example.de");
    user.answers = {0}; // "OK": the duplicate is wanted
    // With "OK" rows 0 and 1 both hold x; moving row 1 on to y must not drop x while row 0 still
    // holds it.
    typeAddress(1, "x@example.de");
    ASSERT_EQ(list.cell(1, kAddress), "x@example.de");
    typeAddress(1, "y@example.de");
    EXPECT_TRUE(list.gAddressBase.contains("x@example.de")) << "row 0 still holds it";

    user.answers = {1}; // "Abbrechen"
    // The second dialog of this test; "Abbrechen" puts back row 2's previous address.
    typeAddress(2, "x@example.de");
    ASSERT_EQ(user.asked.size(), 2u);
    EXPECT_EQ(list.cell(2, kAddress), "c@example.de");
}

TEST_F(RecipientListOps, InvalidAddressEditBeepsAndRestores)
{
    add("old@example.de", kStatusSent);
    // Each one is refused: no @, a domain without a dot, a blank inside, a one-letter ending,
    // empty, and separators only.
    for (const char* typed : {"kein-at", "max@example", "ma x@example.de", "max@example.d", "", "  ;  "}) {
        const int beeps = user.beeps;
        typeAddress(0, QString::fromUtf8(typed));
        // Exactly one beep per refused edit, and no dialog is opened for any of them.
        EXPECT_EQ(user.beeps, beeps + 1) << typed;
        EXPECT_EQ(list.cell(0, kAddress), "old@example.de") << typed;
        EXPECT_EQ(list.status(0), kStatusSent) << typed; // not touched
    }
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(list.gAddressBase.size(), 1);
}

TEST_F(RecipientListOps, EditedAddressIsStoredCleaned)
{
    add("old@example.de", kStatusFailed);

    // Blanks, quotes, angle brackets and a trailing semicolon are stripped; the cleaned address
    // equals the old one, so the status stays.
    typeAddress(0, "  \"<old@example.de>\"; ");
    EXPECT_EQ(list.cell(0, kAddress), "old@example.de"); // same address: cleaned, nothing else
    EXPECT_EQ(list.status(0), kStatusFailed);

    // A leading "To:" and the trailing comma and tab are stripped too; a new address resets the
    // status and replaces the old registration.
    typeAddress(0, "To: <Neu@Example.de>,\t");
    EXPECT_EQ(list.cell(0, kAddress), "Neu@Example.de");
    EXPECT_EQ(list.status(0), "");
    EXPECT_EQ(list.picture(0), RowPicture::IconRecipient);
    EXPECT_TRUE(list.gAddressBase.contains("neu@example.de"));
    EXPECT_FALSE(list.gAddressBase.contains("old@example.de"));
    EXPECT_EQ(user.beeps, 0);
    EXPECT_TRUE(user.asked.empty());
}

TEST_F(RecipientListOps, DetailRowEditGoesToItsParent)
{
    add("a@example.de");
    list.setCell(0, kCompany, "Alt GmbH");
    list.expand(0);
    EXPECT_EQ(list.cell(1, kFirstName), "Alt GmbH");
    list.Cell_EditBegan(1);
    // On a detail row the first-name column stands for the parent's company and the last-name
    // column for its detail text; the tab becomes a blank.
    list.setCell(1, kFirstName, "Neu\tGmbH");
    list.setCell(1, kLastName, "Etage 3");
    list.LB_AddrList_CellAction(1, kFirstName);
    EXPECT_EQ(list.cell(0, kCompany), "Neu GmbH");
    EXPECT_EQ(list.cell(0, kDetailText), "Etage 3");
    EXPECT_EQ(list.cell(0, kAddress), "a@example.de");
}

TEST_F(RecipientListOps, CellsTurnTabsAndLineEndsIntoBlanks)
{
    add("a@example.de");
    // Each tab, CR and LF becomes one blank, so CRLF turns into two and the text keeps its length.
    list.setCell(0, kFirstName, "Anna\tMaria\r\nX");
    list.setCell(0, kOptFirst, "1\r2\n3");
    EXPECT_EQ(list.cell(0, kFirstName), "Anna Maria  X");
    EXPECT_EQ(list.cell(0, kOptFirst), "1 2 3");
    EXPECT_EQ(list.cell(0, kAddress), "a@example.de"); // no neighbour shifted
    std::array<QString, kColumnCount> cells{};
    cells[kLastName] = "B\tC";
    cells[kCompany] = "D\nE";
    list.setCells(0, cells);
    EXPECT_EQ(list.cell(0, kLastName), "B C");
    EXPECT_EQ(list.cell(0, kCompany), "D E");
    EXPECT_EQ(list.cell(0, kDetailText), "");
}

TEST_F(RecipientListOps, RemoveTakesSelectedRowsWithTheirDetailRows)
{
    for (int i = 0; i < 5; ++i)
        add(QStringLiteral("r%1@example.de").arg(i));
    // Rows are r0, r1, r1's detail, r2, r3, r4; unchecking row 4 leaves r3 unchecked so the
    // checked count must follow the removal.
    list.expand(1); // rows: r0, r1, detail, r2, r3, r4
    EXPECT_EQ(list.ST_UserCount(), "5 Benutzer in Liste"); // a detail row is no user
    list.setChecked(4, false);
    // Registers an address no row has; the final removal must empty the registry of it as well.
    list.Recipient_isDuplicate("stale@example.de");

    select({1, 5});
    user.answers = {1}; // "Nein"
    list.Recipient_Remove();
    EXPECT_EQ(list.rowCount(), 6);
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].text, QString::fromUtf8("Möchten Sie die ausgewählten Empfänger wirklich löschen?"));
    EXPECT_EQ(user.asked[0].buttons, QStringList({"Ja", "Nein"}));

    select({1, 4, 5});
    // No scripted answer is left for this dialog; the rows go as if "Ja" were chosen. Row 1 takes
    // its detail row, and rows 4 and 5 are r3 and r4.
    list.Recipient_Remove(); // "Ja"
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.cell(0, kAddress), "r0@example.de");
    EXPECT_EQ(list.cell(1, kAddress), "r2@example.de");
    EXPECT_EQ(list.gCheckedRecipients(), 2);
    EXPECT_EQ(list.ST_UserCount(), "2 Benutzer in Liste");
    for (const char* gone : {"r1@example.de", "r3@example.de", "r4@example.de"})
        EXPECT_FALSE(list.gAddressBase.contains(gone)) << gone;
    EXPECT_TRUE(list.gAddressBase.contains("R2@example.de"));

    // An address that a remaining row still has stays registered.
    const int twin = list.appendRecipient();
    list.setCell(twin, kAddress, "r0@example.de");
    select({twin});
    list.Recipient_Remove();
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_TRUE(list.gAddressBase.contains("r0@example.de"));

    list.expand(0);
    select({1}); // a detail row alone
    // A detail row on its own is not removed: the row count stays 3.
    list.Recipient_Remove();
    EXPECT_EQ(list.rowCount(), 3);

    select({0, 1, 2});
    list.Recipient_Remove();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.gAddressBase.size(), 0); // stale registrations go with the last row
}

TEST_F(RecipientListOps, RemoveWithoutSelectionAsksNothing)
{
    add("a@example.de");
    list.Recipient_Remove();
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(list.rowCount(), 1);
}

TEST_F(RecipientListOps, RemoveAllEmptiesAndUnlinksTheList)
{
    list.CurrentAddressList = "Kunden";
    add("a@example.de");
    add("b@example.de");
    list.Recipient_RemoveAll();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.gCheckedRecipients(), 0);
    EXPECT_EQ(list.ST_UserCount(), "Nach Leeren");
    // With no rows the count part of the text is empty, leaving only the leading blank.
    EXPECT_EQ(list.ST_UserSelected(), QString::fromUtf8(" ausgewählte(r) Empfänger"));
    EXPECT_FALSE(list.Push_UpdateAddrList);
    EXPECT_TRUE(list.CurrentAddressList.isEmpty());
    EXPECT_EQ(changes, 1);

    // The registry was cleared: these calls find nothing and register again, so the third,
    // differing only in case, is a duplicate.
    EXPECT_FALSE(list.Recipient_isDuplicate("A@example.de"));
    EXPECT_FALSE(list.Recipient_isDuplicate("b@example.de"));
    EXPECT_TRUE(list.Recipient_isDuplicate("a@EXAMPLE.de"));
    list.appendRecipient();
    EXPECT_EQ(list.ST_UserCount(), "1 Benutzer in Liste");
}

TEST_F(RecipientListOps, MarkAsSentSkipsDetailRows)
{
    add("a@example.de", kStatusFailed);
    add("b@example.de");
    add("c@example.de");
    list.expand(0); // rows: a, detail, b, c
    select({0, 1, 2});

    // Only selected recipient rows change; the detail row keeps kStatusDetailRow and no picture,
    // and unselected row 3 keeps its empty status.
    list.Recipient_MarkAsSent(true);
    EXPECT_EQ(list.status(0), kStatusSent);
    EXPECT_EQ(list.picture(0), RowPicture::IconSent);
    EXPECT_EQ(list.status(1), kStatusDetailRow);
    EXPECT_EQ(list.picture(1), RowPicture::None);
    EXPECT_EQ(list.status(2), kStatusSent);
    EXPECT_EQ(list.status(3), "");

    list.Recipient_MarkAsSent(false);
    EXPECT_EQ(list.status(0), "");
    EXPECT_EQ(list.picture(0), RowPicture::IconRecipient);
    EXPECT_EQ(list.status(1), kStatusDetailRow);

    list.clearSelection();
    const int before = changes;
    // With nothing selected the call changes no row and sends no change notification.
    list.Recipient_MarkAsSent(true);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(list.status(0), "");
}

TEST_F(RecipientListOps, SelectByStatus)
{
    const QString statuses[] = {"", kStatusLocked, kStatusSent, kStatusFailed, "sent", "FAILED"};
    for (int i = 0; i < 6; ++i)
        add(QStringLiteral("r%1@example.de").arg(i), statuses[i]);
    list.expand(0); // the detail row never matches
    struct Case { int mode; std::vector<int> rows; };
    // After expand(0) the statuses are row 0 "", 1 detail, 2 Locked, 3 Sent, 4 Failed, 5 "sent", 6
    // "FAILED". Mode 1 picks Sent in any case, -1 Failed in any case, 0 the empty and Locked rows.
    const Case cases[] = {{1, {3, 5}}, {0, {0, 2}}, {-1, {4, 6}}};
    for (const Case& c : cases) {
        // Row 1 is selected before each call and absent from each result, so a call replaces the
        // earlier selection.
        list.setSelected(1, true);
        EXPECT_EQ(list.Recipient_Select(c.mode), int(c.rows.size())) << c.mode;
        std::vector<int> selected;
        for (int i = 0; i < list.rowCount(); ++i)
            if (list.isSelected(i))
                selected.push_back(i);
        EXPECT_EQ(selected, c.rows) << c.mode;
    }
    RecipientList empty;
    EXPECT_EQ(empty.Recipient_Select(0), 0);
}

TEST_F(RecipientListOps, ResetStatusResetsRecipientRowsOnly)
{
    add("a@example.de", kStatusSent);
    add("b@example.de", kStatusFailed);
    add("c@example.de");
    // A locked status is reset as well; only detail rows keep theirs.
    list.setStatus(2, kStatusLocked, RowPicture::IconRecipient);
    list.expand(1);
    list.CurrentAddressList = "Kunden";
    list.resetStatuses();
    for (int r : {0, 1, 3}) {
        EXPECT_EQ(list.status(r), "") << r;
        EXPECT_EQ(list.picture(r), RowPicture::IconRecipient) << r;
    }
    EXPECT_EQ(list.status(2), kStatusDetailRow);
    // Reset on a list linked to a list file marks that list for updating.
    EXPECT_TRUE(list.Push_UpdateAddrList);
}

TEST_F(RecipientListOps, LongLoopsStopWhenCancelled)
{
    // A stale cancel from before is cleared; one arriving while the loop
    // lets events run stops it after that turn.
    const auto run = [this](const std::function<void()>& loop) {
        // A cancel set before the loop starts must be cleared by the loop, or it would stop at
        // once.
        user.cancelRequested = true;
        // Queued, so it reaches the loop only when the loop lets events run; the checks below put
        // that turn after 100 rows, rows 0 to 99.
        QMetaObject::invokeMethod(qApp, [this] { user.cancelRequested = true; }, Qt::QueuedConnection);
        loop();
    };
    for (int i = 0; i < 250; ++i)
        add(QStringLiteral("r%1@example.de").arg(i), kStatusSent);

    run([this] { list.Recipient_Select(1); });
    EXPECT_TRUE(list.isSelected(99));
    EXPECT_FALSE(list.isSelected(100));

    run([this] { list.resetStatuses(); });
    EXPECT_EQ(list.status(99), "");
    EXPECT_EQ(list.status(100), kStatusSent);
    EXPECT_EQ(list.status(249), kStatusSent);
}
