// The list files in the window: Popup_Mailists, "Sichern", the save-list
// dialog and the list question when the window closes.
#include "WindowFixture.h"
#include "ListFilesPanel.h"
#include "RecipientListView.h"
#include "WidgetUserInteraction.h"
#include "recipients/ListLink.h"
#include "storage/SupportFolders.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

using namespace recipients;

namespace {

// Each test gets support folders redirected under the fixture's path, a lists folder holding one
// list "Kunden" with a header and two rows, and one new document window; popup and update are that
// window's list popup and "Sichern" button. The folders are swapped in before the base SetUp, and
// the list is written before FileNew, so the new window's popup already offers "Kunden".
class ListFilesWindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // SupportFolders::current() is process-wide and assignable, so the folders in force before
        // the test are kept here and put back in TearDown; without that, the next test would
        // inherit this test's folders.
        m_savedFolders = storage::SupportFolders::current();
        storage::SupportFolders::current() = storage::SupportFolders::Under(path(QStringLiteral("config")),
                                                                            path(QStringLiteral("docs")));
        // Folder_Lists comes from the redirected folders, so every list file this fixture writes
        // or reads lives under the test's own path.
        lists = storage::SupportFolders::current().Folder_Lists;
        ASSERT_TRUE(QDir().mkpath(lists));
        // Fields are tab-separated and rows end in a lone CR. The two data rows differ in Firma,
        // which is empty in the second, and in their last field, which is "X" only in the second;
        // the first test expects that row to come in unchecked.
        writeFile(listFile(QStringLiteral("Kunden")),
                  "Vorname\tNachname\tFirma\tE-Mail Adresse\r"
                  "Anna\tBerg\tACME\tanna@example.org\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\r"
                  "Bert\tBaum\t\tbert@example.org\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tX\r");
        WindowFixture::SetUp();
        app->FileNew();
        // FileNew has just made the only document window, so first() is it.
        window = app->documentWindows().first();
        popup = control<QComboBox>(window, "Popup_Mailists");
        update = control<QPushButton>(window, "Push_UpdateAddrList");
    }
    void TearDown() override
    {
        // The base teardown runs first, so whatever it closes still sees the test folders; the
        // saved folders come back only afterwards.
        WindowFixture::TearDown();
        storage::SupportFolders::current() = m_savedFolders;
    }
    // List files carry no extension: the name in the popup is the file name.
    QString listFile(const QString& name) const { return QDir(lists).filePath(name); }
    QString readList(const QString& name) const { return QString::fromUtf8(readFile(listFile(name))); }
    /// "Kunden" with 300 rows, long enough to report its progress; returns the file.
    QByteArray writeLongList()
    {
        // 300 data rows follow the header, each with its own address from eva0 to eva299, and they
        // overwrite the two-row "Kunden". The returned bytes let a test check that the file on
        // disk stayed exactly as written.
        QByteArray rows = "Vorname\tNachname\tFirma\tE-Mail Adresse\r";
        for (int i = 0; i < 300; ++i)
            rows += "Eva\tLang\t\teva" + QByteArray::number(i) + "@example.org\r";
        writeFile(listFile(QStringLiteral("Kunden")), rows);
        return rows;
    }
    void editFirstName(int row, const QString& name)
    {
        // The edit goes through the view's model, the path a user's edit takes, rather than
        // through the list itself; ASSERT stops the test if the model refuses it.
        QAbstractItemModel* model = window->recipientView().model();
        ASSERT_TRUE(model->setData(model->index(row, kFirstName), name, Qt::EditRole));
    }
    RecipientList& list() { return window->document().recipientList; }

    WidgetUserInteraction user;
    QString lists;
    // QPointer turns null if the window is deleted, which the last test checks.
    QPointer<DocumentWindow> window;
    QComboBox* popup = nullptr;
    QPushButton* update = nullptr;

private:
    storage::SupportFolders m_savedFolders;
};

TEST_F(ListFilesWindowTest, ChoosingAListFillsTheRowsAndLinksTheDocument)
{
    // With one list on disk the popup has four entries: "Kunden" at 0 and the two commands at 2
    // and 3. None of them is chosen yet.
    ASSERT_EQ(popup->count(), 4);
    EXPECT_EQ(popup->itemText(0), QStringLiteral("Kunden"));
    EXPECT_EQ(popup->itemText(2), QStringLiteral("Aktuelle Liste sichern als ..."));
    EXPECT_EQ(popup->itemText(3), QStringLiteral("Aktuelle Liste entfernen"));
    EXPECT_EQ(popup->currentIndex(), -1);

    choose(popup, 0);
    // Choosing entry 0 reads both data rows into the document's list and into the view; row 1
    // comes in unchecked.
    ASSERT_EQ(list().rowCount(), 2);
    EXPECT_EQ(window->recipientView().model()->rowCount(), 2);
    EXPECT_EQ(list().cell(0, kCompany), QStringLiteral("ACME"));
    EXPECT_FALSE(list().isChecked(1));
    EXPECT_EQ(list().CurrentAddressList, listFile(QStringLiteral("Kunden")));
    EXPECT_EQ(popup->currentIndex(), 0);
    // Nothing is edited yet, so "Sichern" stays off, while the document itself now counts as
    // changed.
    EXPECT_FALSE(update->isEnabled());
    EXPECT_TRUE(window->document().unsavedChanges);
    EXPECT_EQ(control<QLabel>(window, "ST_UserCount")->text(), QStringLiteral("2 Benutzer in Liste"));
    EXPECT_EQ(window->document().statusMessage, QStringLiteral("Leerlauf ..."));
}

TEST_F(ListFilesWindowTest, ANewDocumentReadsInTheDefaultList)
{
    // A list ahead of it: the name chooses, not the place.
    writeFile(listFile(QStringLiteral("Alt")), "Vorname\tNachname\tFirma\tE-Mail Adresse\r");
    // "kunden" finds "Kunden" even though "Alt" sorts before it, so the match is by name, ignoring
    // letter case. "Fehlt" matches nothing and leaves the window empty and unlinked.
    const struct { const char* setting; int rows; const char* chosen; } cases[] = {
        {"kunden", 2, "Kunden"}, // letter case ignored
        {"Fehlt", 0, ""},        // no such list: none chosen
    };
    for (const auto& c : cases) {
        // Each case sets the preference and opens its own new window.
        app->prefs().defaultList = QString::fromUtf8(c.setting);
        app->FileNew();
        DocumentWindow* fresh = app->documentWindows().last();
        ASSERT_NE(fresh, window.data());
        const RecipientList& rows = fresh->document().recipientList;
        EXPECT_EQ(rows.rowCount(), c.rows) << c.setting;
        EXPECT_EQ(fresh->recipientView().model()->rowCount(), c.rows) << c.setting;
        EXPECT_EQ(control<QComboBox>(fresh, "Popup_Mailists")->currentText(), QString::fromUtf8(c.chosen)) << c.setting;
        EXPECT_EQ(rows.CurrentAddressList.isEmpty(), c.rows == 0) << c.setting;
        EXPECT_FALSE(control(fresh, "Push_UpdateAddrList")->isEnabled()) << c.setting;
        // A default list read in at creation does not mark the new document changed, unlike a list
        // chosen by hand in the first test.
        EXPECT_FALSE(fresh->document().unsavedChanges) << c.setting;
    }
    // Three windows: the fixture's, then the "kunden" one at index 1 and the "Fehlt" one at 2. The
    // linked one counts one checked recipient out of its two rows, because the second data row
    // comes in unchecked.
    ASSERT_EQ(app->documentWindows().size(), 3);
    DocumentWindow* linked = app->documentWindows()[1];
    EXPECT_EQ(linked->document().recipientList.gCheckedRecipients(), 1);
    EXPECT_EQ(control<QLabel>(linked, "ST_UserCount")->text(), QStringLiteral("2 Benutzer in Liste"));
}

TEST_F(ListFilesWindowTest, AListReadOnlyInPartIsNotLinkedAndFreesTheView)
{
    // 300 rows make the read long enough to report progress and to be stopped partway.
    const QByteArray rows = writeLongList();
    // The window's ListLink emits loadProgress while it reads; the failing case hooks into that
    // signal.
    auto* link = window->findChild<ListLink*>();
    ASSERT_NE(link, nullptr);
    const struct {
        const char* how;
        bool fails; // else Ctrl+. while the rows are read
        QString status;
    } cases[] = {
        {"cancelled", false, QStringLiteral("Vorgang vom Benutzer abgebrochen!")},
        // A failure inside the read, as a checked access gone wrong; it
        // ends in the error log.
        {"failed", true, QStringLiteral("Leerlauf ...")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QMetaObject::Connection failure;
        // In the failing case the slot throws once progress passes 0, so some rows are already in.
        // In the cancelling case a zero-delay timer sets the cancel flag the first time the read
        // lets the event loop run.
        if (c.fails)
            failure = QObject::connect(link, &ListLink::loadProgress, [](int percent) {
                if (percent > 0)
                    throw std::out_of_range("row");
            });
        else
            QTimer::singleShot(0, [] { UserInteraction::current().cancelRequested = true; });
        choose(popup, 0);
        // In the cancelling case the connection is default-constructed, and disconnecting it does
        // nothing.
        QObject::disconnect(failure);
        // Either way the list holds only a part: more than 0 rows and fewer than 300.
        ASSERT_GT(list().rowCount(), 0);
        EXPECT_LT(list().rowCount(), 300);
        EXPECT_EQ(window->recipientView().model()->rowCount(), list().rowCount()) << "the view waits for the read";
        EXPECT_EQ(window->document().statusMessage, c.status);
        EXPECT_FALSE(control<QProgressBar>(window, "SMTP_ProgressBar")->isVisible());
        // A part is not linked: it has no file path and no chosen popup entry.
        EXPECT_TRUE(list().CurrentAddressList.isEmpty());
        EXPECT_EQ(popup->currentIndex(), -1);
        editFirstName(0, QStringLiteral("Anne"));
        // With no link, an edit must not enable "Sichern", and the file keeps its 300 rows byte
        // for byte.
        EXPECT_FALSE(update->isEnabled()) << "the part could be written over the whole list";
        EXPECT_EQ(readFile(listFile(QStringLiteral("Kunden"))), rows);
    }
}

TEST_F(ListFilesWindowTest, AnEditEnablesSichernWhichWritesTheFileBack)
{
    choose(popup, 0);
    editFirstName(0, QStringLiteral("Anne"));
    EXPECT_TRUE(update->isEnabled());
    // Clicking "Sichern" writes the rows to the linked file and turns the button off again until
    // the next edit.
    update->click();
    EXPECT_FALSE(update->isEnabled());
    // The edited first name starts a row, right after the CR that ends the header.
    EXPECT_TRUE(readList(QStringLiteral("Kunden")).contains(QStringLiteral("\rAnne\tBerg\tACME\t")));
}

TEST_F(ListFilesWindowTest, KeepingTheListKeepsItsUnwrittenEdits)
{
    choose(popup, 0);
    editFirstName(0, QStringLiteral("Anne"));
    ASSERT_TRUE(update->isEnabled());
    // The answer is set up before the command that shows the modal alert; "PB_Cancel" keeps the
    // list file.
    clickModal(QStringLiteral("Dlg_AlertDeleteList"), "PB_Cancel");
    choose(popup, 3); // "Aktuelle Liste entfernen"
    EXPECT_TRUE(QFile::exists(listFile(QStringLiteral("Kunden"))));
    // The unwritten edits survive the cancelled remove: the file, the link and the enabled
    // "Sichern" all stay.
    EXPECT_TRUE(update->isEnabled()) << "closing would no longer ask to write the edits";
    EXPECT_EQ(list().CurrentAddressList, listFile(QStringLiteral("Kunden")));
}

TEST_F(ListFilesWindowTest, ClosingAsksTheListQuestionBeforeTheDocumentQuestion)
{
    choose(popup, 0);
    editFirstName(0, QStringLiteral("Anne"));
    QStringList asked;
    // Both modal answers are armed before close(); each records its dialog's name, so the order in
    // which they were asked can be checked.
    answerModal(QStringLiteral("Dlg_AlertUpdateListChanges"), [&](QWidget* modal) {
        asked << modal->objectName();
        // "PB_Update" writes the edited rows to the list file before the document question is
        // asked.
        modal->findChild<QPushButton*>(QStringLiteral("PB_Update"))->click();
    });
    answerModal(QStringLiteral("Dlg_AlertSaveChanges"), [&](QWidget* modal) {
        asked << modal->objectName();
        modal->findChild<QPushButton*>(QStringLiteral("PB_DontSave"))->click();
    });
    // Answering "PB_DontSave" still lets the window close, so close() returns true.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Dlg_AlertUpdateListChanges"), QStringLiteral("Dlg_AlertSaveChanges")}));
    EXPECT_TRUE(readList(QStringLiteral("Kunden")).contains(QStringLiteral("\rAnne\t")));
}

TEST_F(ListFilesWindowTest, CancellingTheListQuestionKeepsTheWindowOpen)
{
    choose(popup, 0);
    editFirstName(0, QStringLiteral("Anne"));
    // Even with the document itself saved, the list's changes are unwritten.
    window->document().unsavedChanges = false;
    // "PB_Cancel" on the list question refuses the close.
    clickModal(QStringLiteral("Dlg_AlertUpdateListChanges"), "PB_Cancel");
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->document().recipientList.Push_UpdateAddrList) << "the list's changes are still unwritten";
    // A refused close shows tab 1 of TabPanel1, and the file stays without the edit.
    EXPECT_EQ(control<QTabWidget>(window, "TabPanel1")->currentIndex(), 1);
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(readList(QStringLiteral("Kunden")).contains(QStringLiteral("Anne")));
}

TEST_F(ListFilesWindowTest, TheSaveDialogRefusesANameOutsideTheFolder)
{
    // One row with an address is added to a list that is linked to no file.
    list().appendRecipient();
    list().setCell(0, kAddress, QStringLiteral("neu@example.org"));
    // Both answers are armed before the popup choice: an alert answered with "PB_Ok" comes first,
    // then the save dialog.
    clickModal(QStringLiteral("Dlg_AlertListFile"), "PB_Ok");
    answerModal(QStringLiteral("Dlg_SaveList"), [](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("Ed_ListName"));
        auto* save = dialog->findChild<QPushButton*>(QStringLiteral("PB_Save"));
        // "../draussen" would resolve outside the lists folder. The dialog shows an alert and
        // stays open, so a second name can be tried in the same answer.
        name->setText(QStringLiteral("../draussen"));
        save->click(); // refused with an alert; the dialog stays
        EXPECT_TRUE(dialog->isVisible());
        name->setText(QStringLiteral("Neu"));
        save->click();
    });
    // The two commands are the last entries, so count - 2 is "Aktuelle Liste sichern als ...".
    choose(popup, popup->count() - 2); // "Aktuelle Liste sichern als ..."
    EXPECT_FALSE(QFile::exists(listFile(QStringLiteral("../draussen"))));
    EXPECT_TRUE(readList(QStringLiteral("Neu")).contains(QStringLiteral("neu@example.org")));
    // After the save, the name is remembered, the popup shows the new list and the document is
    // linked to its file.
    EXPECT_EQ(app->Remembered.listName, QStringLiteral("Neu"));
    EXPECT_EQ(popup->currentText(), QStringLiteral("Neu"));
    EXPECT_EQ(list().CurrentAddressList, listFile(QStringLiteral("Neu")));
}

TEST_F(ListFilesWindowTest, AnActivatedWindowShowsListsAddedOrRemovedMeanwhileAndKeepsItsLink)
{
    choose(popup, 0); // "Kunden"
    // A second window takes the focus, so that the first one is activated again afterwards.
    app->FileNew();
    DocumentWindow* other = app->documentWindows().last();
    ASSERT_NE(other, window.data());
    ASSERT_TRUE(becomesActive(other));

    // Meanwhile another window (or the file manager) adds a list before it.
    // A list ahead of it: the name chooses, not the place.
    writeFile(listFile(QStringLiteral("Alt")), "Vorname\tNachname\tFirma\tE-Mail Adresse\r");
    // Activation rereads the lists folder: there are five entries now with "Alt" first, and the
    // chosen entry follows "Kunden" to index 1, which CurrentListRow reports.
    ASSERT_TRUE(becomesActive(window));
    ASSERT_EQ(popup->count(), 5);
    EXPECT_EQ(popup->itemText(0), QStringLiteral("Alt"));
    EXPECT_EQ(popup->currentText(), QStringLiteral("Kunden"));
    EXPECT_EQ(list().CurrentListRow, 1);

    // The linked file goes: no entry is chosen, the rows and the link stay.
    ASSERT_TRUE(becomesActive(other));
    // The linked file is deleted while the window is inactive.
    ASSERT_TRUE(QFile::remove(listFile(QStringLiteral("Kunden"))));
    ASSERT_TRUE(becomesActive(window));
    // After reactivation the popup drops the entry and chooses none, and CurrentListRow goes to
    // -1; the rows and the file path stay.
    EXPECT_EQ(popup->count(), 4);
    EXPECT_EQ(popup->currentIndex(), -1);
    EXPECT_EQ(list().CurrentListRow, -1);
    EXPECT_EQ(list().rowCount(), 2);
    EXPECT_EQ(list().CurrentAddressList, listFile(QStringLiteral("Kunden")));
    // "Aktuelle Liste entfernen" has nothing to remove now.
    choose(popup, popup->count() - 1);
    // With the file already gone, the remove command leaves the rows as they were.
    EXPECT_EQ(list().rowCount(), 2);
}

TEST_F(ListFilesWindowTest, RowsSelectedBeforeAListIsReadInStaySelectedInTheView)
{
    choose(popup, 0);
    RecipientListView& view = window->recipientView();
    // Row 1 is selected through the view, which also marks it selected in the list.
    view.selectionModel()->select(view.model()->index(1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(list().isSelected(1));
    // Reading a list in (Ctrl or Shift adds it to the present rows) resets the view.
    view.listModel().setSuspended(true);
    view.listModel().setSuspended(false);
    EXPECT_TRUE(view.selectionModel()->isRowSelected(1, {})) << "a command on the selection acts on what is shown";
    EXPECT_FALSE(view.selectionModel()->isRowSelected(0, {}));
    EXPECT_TRUE(list().isSelected(1));
}

TEST_F(ListFilesWindowTest, ALongOperationOverTheRowsKeepsItsWindowAndRefusesAnotherList)
{
    // 300 rows marked sent give resetStatuses enough work that it runs the event loop while it
    // clears them.
    for (int i = 0; i < 300; ++i) {
        const int row = list().appendRecipient();
        list().setCell(row, kAddress, QStringLiteral("r%1@example.org").arg(i));
        list().setStatus(row, kStatusSent, RowPicture::IconSent);
    }
    // A document path lets the test check below whether FileSave wrote anything.
    window->document().filePath = path(QStringLiteral("rundbrief.brv"));
    bool closed = true;
    int rowsAfterChoosing = -1;
    // Runs in the reset's first turn of the event loop.
    QTimer::singleShot(0, window, [&] {
        // Inside the running reset the test chooses a list, saves and closes; each of these must
        // either be refused or stop the reset.
        choose(popup, 0);
        rowsAfterChoosing = list().rowCount();
        app->menus().action(QStringLiteral("FileSave"))->trigger();
        closed = window->close();
    });
    // The expectations below rely on the timer's lambda having run inside this call.
    list().resetStatuses();
    // Still 300 rows and no link: no list was read in.
    EXPECT_EQ(rowsAfterChoosing, 300) << "no list was read in under the running reset";
    EXPECT_TRUE(list().CurrentAddressList.isEmpty());
    EXPECT_FALSE(QFile::exists(window->document().filePath)) << "saved with the statuses half reset";
    EXPECT_FALSE(closed);
    // After one more turn of the loop the window still exists. Its last row keeps the sent status
    // while row 0 is cleared, so the reset stopped partway because of the close.
    QCoreApplication::processEvents();
    ASSERT_FALSE(window.isNull()) << "the rows outlived the loop";
    EXPECT_EQ(list().status(299), kStatusSent) << "closing cancelled the reset";
    EXPECT_TRUE(list().status(0).isEmpty());
}

} // namespace
