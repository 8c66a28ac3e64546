// Sending later and resuming by hand from the window: the schedule dialog
// and the waiting state, the partial-sending search, and the long-line
// question a run asks before it starts.
#include "WindowFixture.h"
#include "RecipientListView.h"
#include "ScriptedSmtpServer.h"
#include "StatusPictures.h"
#include "WidgetUserInteraction.h"
#include "platform/EngineEnvironment.h"
#include "platform/SecretStore.h"
#include "recipients/RowStatuses.h"
#include "storage/TestStores.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>

using namespace recipients;

namespace {

// Each test runs against the sample document written to "Rundbrief.brv" and a clock stopped at
// 10:07 on 15 March 2026, which the tests move on by hand.
class ScheduleTest : public WindowFixture {
protected:
    /// Opens the sample document against `port` with one connection.
    DocumentWindow* open(quint16 port, const std::function<void(MailDocument&)>& change = {})
    {
        // The sample gets connections set to 0 before the caller's change and opens as an existing
        // file; UpdateMenus brings the menu states up to date for it.
        DocumentWindow* w = app->createDocument(writeSample(QStringLiteral("Rundbrief.brv"), port, [&](MailDocument& d) {
            d.connections = 0;
            if (change)
                change(d);
        }), false);
        EXPECT_NE(w, nullptr);
        app->UpdateMenus();
        return w;
    }

    /// Opens the schedule dialog, lets `choose` set its controls, presses OK.
    void schedule(const std::function<void(QWidget*)>& choose = {})
    {
        // The answer is armed before the menu command shows the dialog; choose may set the
        // controls before "PB_Ok" is pressed.
        answerModal(QStringLiteral("Dlg_Schedule"), [choose](QWidget* dialog) {
            if (choose)
                choose(dialog);
            dialog->findChild<QPushButton*>(QStringLiteral("PB_Ok"))->click();
        });
        menuItem("MailMenuSchedule")->trigger();
    }

    // These are the checks a window must pass once no run is sending or waiting: button label,
    // editable subject, enabled send action, hidden progress bar, and both mail menu commands
    // enabled again.
    void expectIdle(DocumentWindow* w)
    {
        EXPECT_FALSE(w->isSending());
        EXPECT_FALSE(w->sender().isScheduled());
        EXPECT_EQ(control<QPushButton>(w, "PushSendCancel")->text(), QStringLiteral("Senden"));
        EXPECT_TRUE(control(w, "ED_Subject")->isEnabled());
        EXPECT_TRUE(control<QAction>(w, "ToolbarItem_Send")->isEnabled());
        EXPECT_FALSE(control(w, "SMTP_ProgressBar")->isVisible());
        app->UpdateMenus();
        EXPECT_TRUE(menuItem("MailMenuSchedule")->isEnabled());
        EXPECT_TRUE(menuItem("MailMenuPartialSending")->isEnabled());
    }

    // A stopped clock: the tests move it on by hand.
    EnvironmentScope clock{0.0, QDateTime(QDate(2026, 3, 15), QTime(10, 7))};
};

TEST_F(ScheduleTest, ProposesTheNextQuarterAndTheRunStartsAtItsMoment)
{
    // A server that greets and then falls silent keeps the run going.
    ScriptedSmtpServer server({{"<connect>", "220 still\r\n"}, {"EHLO", "", SmtpStep::Silent}});
    DocumentWindow* w = open(server.port());
    ASSERT_NE(w, nullptr);

    // From 10:07 the dialog proposes the next quarter hour, 10:15 on the same day.
    QStringList shown;
    schedule([&](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Verzögerte Zustellung"));
        for (const char* name : {"PopupDay", "PopupMonth", "PopupHour", "PopupMinutes"})
            shown << dialog->findChild<QComboBox*>(QString::fromLatin1(name))->currentText();
        shown << dialog->findChild<QLineEdit*>(QStringLiteral("ED_Year"))->text();
    });
    ASSERT_TRUE(waitUntil([&] { return w->sender().isScheduled(); }));
    EXPECT_EQ(shown, (QStringList{"15", "März", "10", "15", "2026"}));

    // The C locale's short time has seconds.
    const QString waiting = w->document().statusMessage;
    EXPECT_TRUE(waiting.startsWith(QStringLiteral("Eingeplant für den 15 Mar 2026 @ 10:15"))) << waiting.toStdString();
    EXPECT_EQ(control<QPlainTextEdit>(w, "ED_Log")->toPlainText(), waiting);
    EXPECT_EQ(control<QPushButton>(w, "PushSendCancel")->text(), QStringLiteral("Abbrechen"));
    EXPECT_FALSE(control<QAction>(w, "ToolbarItem_Send")->isEnabled());
    EXPECT_TRUE(control<QAction>(w, "ToolbarItem_Cancel")->isEnabled());
    EXPECT_FALSE(control(w, "ED_Subject")->isEnabled());
    auto* bar = control<QProgressBar>(w, "SMTP_ProgressBar");
    EXPECT_TRUE(bar->isVisible());
    // The bar is visible with a maximum of 0, which Qt shows as a busy bar when the minimum is 0
    // too.
    EXPECT_EQ(bar->maximum(), 0);
    app->UpdateMenus();
    // While the run waits, scheduling and partial sending are both off.
    EXPECT_FALSE(menuItem("MailMenuSchedule")->isEnabled());
    EXPECT_FALSE(menuItem("MailMenuPartialSending")->isEnabled());

    // Ticks before the moment change nothing; the first one after it starts
    // the run.
    w->sender().TimerSchedule.start(5);
    QTest::qWait(50);
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(w->sender().isScheduled());
    clock.advance(8 * 60 * 1000);
    ASSERT_TRUE(waitUntil([&] { return server.lines.size() >= 1; })) << server.failure.toStdString();
    EXPECT_FALSE(w->sender().isScheduled());
    EXPECT_TRUE(w->isSending());
    EXPECT_EQ(control<QPushButton>(w, "PushSendCancel")->text(), QStringLiteral("Abbrechen"));

    // The server stays silent after EHLO, so the run keeps going until "Abbrechen" stops it.
    control<QPushButton>(w, "PushSendCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return !w->isSending(); }));
    expectIdle(w);
}

TEST_F(ScheduleTest, CancelDuringTheWaitAndMomentsThatScheduleNothing)
{
    DocumentWindow* w = open(25);
    ASSERT_NE(w, nullptr);

    // At 10:50 the proposal is 11:00.
    clock.advance(43 * 60 * 1000);
    schedule([](QWidget* dialog) {
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("PopupHour"))->currentText(), QStringLiteral("11"));
        EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("PopupMinutes"))->currentText(), QStringLiteral("00"));
    });
    ASSERT_TRUE(waitUntil([&] { return w->sender().isScheduled(); }));
    EXPECT_TRUE(w->document().statusMessage.startsWith(QStringLiteral("Eingeplant für den 15 Mar 2026 @ 11:00")));
    // Cancelling from the toolbar during the wait ends it with the user-cancelled message.
    control<QAction>(w, "ToolbarItem_Cancel")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !w->isSending(); }));
    expectIdle(w);
    EXPECT_EQ(w->document().statusMessage, QStringLiteral("Vorgang vom Benutzer abgebrochen!"));

    // A moment in the past closes the dialog without a word; "Abbrechen"
    // closes it too.
    schedule([](QWidget* dialog) { dialog->findChild<QLineEdit*>(QStringLiteral("ED_Year"))->setText(QStringLiteral("2025")); });
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    // The cancel answer is armed, then the command opens the dialog again.
    clickModal(QStringLiteral("Dlg_Schedule"), "PB_Cancel");
    menuItem("MailMenuSchedule")->trigger();
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    expectIdle(w);

    // A document that fails the check opens no dialog and shows the field.
    w->document().subject.clear();
    w->readDocument();
    // Starting from tab 2 shows that the failed check switches the window to tab 0.
    control<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2);
    menuItem("MailMenuSchedule")->trigger();
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(w->document().statusMessage, QStringLiteral("Fehler - Kein Betreff angegeben!"));
    EXPECT_EQ(control<QTabWidget>(w, "TabPanel1")->currentIndex(), 0);
    expectIdle(w);
}

TEST_F(ScheduleTest, ChoosingTheCommandTwiceBeforeTheKeyringAnswersOpensOneDialog)
{
    // LaterStore holds password reads until answer() and is installed in place of the fixture's
    // store for this test.
    LaterStore late;
    SecretStore::install(&late);
    // The guard puts the fixture's store back even when an assertion returns early.
    const auto restore = qScopeGuard([this] { SecretStore::install(&secrets); });
    DocumentWindow* w = open(25);
    late.holdReads = true;
    // The command is chosen twice while the password read is pending, and only one dialog may open
    // once both reads are answered.
    menuItem("MailMenuSchedule")->trigger();
    menuItem("MailMenuSchedule")->trigger();
    late.answer(); // both password reads are answered now
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    QTest::qWait(30);
    EXPECT_EQ(w->findChildren<QDialog*>(QStringLiteral("Dlg_Schedule")).size(), 1);
    clickModal(QStringLiteral("Dlg_Schedule"), "PB_Cancel");
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
}

TEST_F(ScheduleTest, PartialSendingMarksUpToTheFoundRowOrBeeps)
{
    ScriptedUser user;
    DocumentWindow* w = open(25, [](MailDocument& d) {
        // Optional field 15 is not searched.
        d.recipientList.setCell(10, kOptFirst + 14, QStringLiteral("Stammtisch"));
    });
    ASSERT_NE(w, nullptr);
    RecipientList& list = w->document().recipientList;
    // The statuses before the search let unchanged rows be compared afterwards.
    const QStringList before = rowStatuses(list);

    struct Case {
        QString text;
        int found; // -1: nothing
    };
    // "Stammtisch" is only in optional field 15, so the search finds nothing. "GRETA.hoffmann@"
    // matches row 6's address despite the letter case.
    for (const Case& c : {Case{QStringLiteral("Stammtisch"), -1}, Case{QStringLiteral("GRETA.hoffmann@"), 6}}) {
        SCOPED_TRACE(c.text.toStdString());
        // The preset text checks that the dialog opens with the last search selected; its change
        // to the case's text shows that the command has finished.
        app->Remembered.searchText = QStringLiteral("vorher");
        answerModal(QStringLiteral("Dlg_PartialSending"), [&](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Teilweise senden"));
            auto* find = dialog->findChild<QLineEdit*>(QStringLiteral("ED_Find"));
            EXPECT_EQ(find->selectedText(), QStringLiteral("vorher"));
            find->setText(c.text);
            dialog->findChild<QPushButton*>(QStringLiteral("PB_Ok"))->click();
        });
        const int beeps = user.beeps;
        menuItem("MailMenuPartialSending")->trigger();
        ASSERT_TRUE(waitUntil([&] { return app->Remembered.searchText == c.text; }));
        // A miss beeps once; a hit does not beep.
        EXPECT_EQ(user.beeps, beeps + (c.found < 0 ? 1 : 0));
        for (int row = 0; row < list.rowCount(); ++row) {
            // Rows up to the found one are marked sent, in the second case rows 0 to 6 including
            // the failed row 5, and the rest keep their statuses. With -1 no row changes.
            const QString expected = row <= c.found ? kStatusSent : before[row];
            EXPECT_EQ(list.status(row), expected) << row;
        }
        if (c.found >= 0) {
            QAbstractItemModel* model = w->recipientView().model();
            EXPECT_EQ(model->data(model->index(c.found, 0), Qt::DecorationRole).value<QIcon>().cacheKey(),
                      pictures::ForRow(RowPicture::IconSent).cacheKey());
            // The found row becomes the current row and the only selected one.
            EXPECT_EQ(w->recipientView().currentIndex().row(), c.found);
            const QModelIndexList selected = w->recipientView().selectionModel()->selectedRows();
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.first().row(), c.found);
        }
        // Marks made are kept only by a save: closing must ask for it.
        EXPECT_EQ(w->document().unsavedChanges, c.found >= 0);
    }
}

// A document in test mode scheduled for later sends its test message then,
// not the mailing; the password comes from the store as for a run by hand.
TEST_F(ScheduleTest, AScheduledTestRunStaysATestRun)
{
    // The server greets, accepts one message and answers QUIT.
    ScriptedSmtpServer server(GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{{"QUIT", "221 bye\r\n"}});
    DocumentWindow* w = open(server.port(), [](MailDocument& d) { d.setPassword(QStringLiteral("geheim")); });
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->document().password().isEmpty()) << "read from the store only when needed";
    // Test mode is switched on before scheduling.
    menuItem("MailMenuTestMode")->trigger();
    ASSERT_TRUE(w->document().testMode);
    const QStringList before = rowStatuses(w->document().recipientList);
    schedule();
    ASSERT_TRUE(waitUntil([&] { return w->sender().isScheduled(); }));
    // Scheduling read the password from the store.
    EXPECT_EQ(w->document().password(), QStringLiteral("geheim"));
    // As in the first test, a 5 ms timer and an 8-minute step reach 10:15.
    w->sender().TimerSchedule.start(5);
    clock.advance(8 * 60 * 1000);
    ASSERT_TRUE(waitUntil([&] { return !w->isSending() && !w->sender().isScheduled(); }));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    // Exactly one message, the test message, reached the server.
    EXPECT_EQ(server.messages.size(), 1);
    EXPECT_TRUE(w->sender().TestMessageAccepted);
    EXPECT_EQ(rowStatuses(w->document().recipientList).count(kStatusSent), before.count(kStatusSent))
        << "a test run marks nobody sent";
}

TEST_F(ScheduleTest, LongLinesAskBeforeTheRunStarts)
{
    WidgetUserInteraction asking;
    ScriptedSmtpServer server({{"<connect>", "220 still\r\n"}, {"EHLO", "", SmtpStep::Silent}});
    // An 80-character line in the body exceeds the 72 that the alert names.
    DocumentWindow* w = open(server.port(), [](MailDocument& d) { d.body += u'\r' + QString(80, u'x'); });
    ASSERT_NE(w, nullptr);

    QString text;
    answerModal(QStringLiteral("Dlg_AlertBadBody"), [&](QWidget* alert) {
        text = qobject_cast<QMessageBox*>(alert)->text();
        alert->findChild<QPushButton*>(QStringLiteral("PB_Cancel"))->click();
    });
    // Sending asks first; "PB_Cancel" stops before any connection and leaves the window idle.
    control<QPushButton>(w, "PushSendCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return !text.isEmpty(); }));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Der E-Mail-Text oder die Signatur enthält Zeilen mit mehr als 72 Zeichen.")));
    QTest::qWait(20);
    EXPECT_EQ(server.connections, 0);
    expectIdle(w);

    // The second answer sends anyway; the server's first line shows the run started, and the run
    // is then cancelled.
    answerModal(QStringLiteral("Dlg_AlertBadBody"), [](QWidget* alert) {
        auto* sendAnyway = alert->findChild<QPushButton*>(QStringLiteral("PB_Ok"));
        ASSERT_NE(sendAnyway, nullptr);
        EXPECT_EQ(sendAnyway->text(), QStringLiteral("Trotzdem senden"));
        sendAnyway->click();
    });
    control<QPushButton>(w, "PushSendCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return server.lines.size() >= 1; })) << server.failure.toStdString();
    control<QPushButton>(w, "PushSendCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return !w->isSending(); }));
    expectIdle(w);
}

} // namespace
