// Sending from the window: the toolbar, the menus and the status area follow
// the run, against a scripted server and a real one (aiosmtpd).
#include "WindowFixture.h"
#include "RecipientListView.h"
#include "ScriptedSmtpServer.h"
#include "StatusPictures.h"
#include "peers/PythonPeer.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QTest>

using namespace recipients;

namespace {

// Runs whole sends from a document window and checks the window's controls, menus and status texts
// at each stage.
class WindowSendTest : public WindowFixture {
protected:
    // Toolbar items are QAction children of the window, so the generic control lookup finds them
    // by object name.
    QAction* toolbarItem(DocumentWindow* w, const char* name) { return control<QAction>(w, name); }
    ScriptedUser user;
};

TEST_F(WindowSendTest, MenusAndToolbarFollowTheRunAndCancelEndsIt)
{
    // A server that greets and then falls silent keeps the run going.
    ScriptedSmtpServer server({{"<connect>", "220 still\r\n"}, {"EHLO", "", SmtpStep::Silent}});
    DocumentWindow* w = app->createDocument(writeSample(QStringLiteral("Still.brv"), server.port(), [](MailDocument& d) {
        d.connections = 0; // one connection
    }), false);
    ASSERT_NE(w, nullptr);
    // Menu states are only checked after UpdateMenus, so they reflect the window's current state.
    app->UpdateMenus();
    EXPECT_EQ(menuItem("MailSend")->text(), QStringLiteral("Senden"));
    EXPECT_TRUE(menuItem("MailMenuResetAllStatus")->isEnabled());
    EXPECT_FALSE(toolbarItem(w, "ToolbarItem_Cancel")->isEnabled());

    menuItem("MailSend")->trigger();
    // The run starts asynchronously after the trigger, so the test waits for isSending instead of
    // checking at once.
    ASSERT_TRUE(waitUntil([&] { return w->isSending(); }));
    app->UpdateMenus();
    // While a run is on, the send item turns into the cancel item, with Ctrl+. as its shortcut.
    EXPECT_EQ(menuItem("MailSend")->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(menuItem("MailSend")->shortcut(), QKeySequence(QStringLiteral("Ctrl+.")));
    EXPECT_TRUE(menuItem("MailSend")->isEnabled());
    EXPECT_FALSE(menuItem("MailMenuResetAllStatus")->isEnabled());
    EXPECT_FALSE(menuItem("MailMenuTestMode")->isEnabled());
    // Editing, the recipient list and status resets are all off for the length of the run.
    EXPECT_FALSE(menuItem("EditSelectAll")->isEnabled());
    EXPECT_FALSE(toolbarItem(w, "ToolbarItem_Send")->isEnabled());
    EXPECT_TRUE(toolbarItem(w, "ToolbarItem_Cancel")->isEnabled());
    EXPECT_FALSE(control(w, "ED_Subject")->isEnabled());
    EXPECT_FALSE(control(w, "LB_AddrList")->isEnabled());
    EXPECT_TRUE(control(w, "SMTP_ProgressBar")->isVisible());
    EXPECT_EQ(control<QPushButton>(w, "PushSendCancel")->text(), QStringLiteral("Abbrechen"));

    // Waiting for the first line at the server makes the cancel interrupt a live connection rather
    // than one still opening.
    ASSERT_TRUE(waitUntil([&] { return server.lines.size() >= 1; }));
    toolbarItem(w, "ToolbarItem_Cancel")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !w->isSending(); }));
    EXPECT_EQ(control<QPushButton>(w, "PushSendCancel")->text(), QStringLiteral("Senden"));
    // A cancel ends with this status message, and the controls become usable again.
    EXPECT_EQ(w->document().statusMessage, QStringLiteral("Vorgang vom Benutzer abgebrochen!"));
    EXPECT_TRUE(control(w, "ED_Subject")->isEnabled());
    EXPECT_FALSE(control(w, "SMTP_ProgressBar")->isVisible());
    app->UpdateMenus();
    EXPECT_EQ(menuItem("MailSend")->text(), QStringLiteral("Senden"));
    EXPECT_TRUE(menuItem("MailMenuResetAllStatus")->isEnabled());
}

TEST_F(WindowSendTest, ClosingASendingWindowStopsTheRunAndMailsNoReport)
{
    // One message goes out, then the server falls silent: the run is on
    // with a report due.
    ScriptedSmtpServer server(AcceptThenStallSteps(1));
    // A report is requested here, unlike the fixture's 0, so the test can show that closing the
    // window sends none.
    prefs.mailDeliveryReport = 1;
    QPointer<DocumentWindow> w = app->createDocument(writeSample(QStringLiteral("Schliessen.brv"), server.port(), [](MailDocument& d) {
        d.connections = 0; // one connection
    }), false);
    ASSERT_TRUE(w);
    w->controller().sendOrCancel();
    // scriptDone means the one message went through and the server is now silent while the run
    // waits.
    ASSERT_TRUE(waitUntil([&] { return server.scriptDone(); }))
        << server.failure.toStdString();
    ASSERT_TRUE(w->isSending());

    // Cleared so closing does not stop to ask about saving.
    w->document().unsavedChanges = false;
    EXPECT_TRUE(w->close());
    ASSERT_TRUE(waitUntil([&] { return w.isNull(); }));
    // A short wait gives a report connection, had one been started, time to reach the server
    // before the count.
    QTest::qWait(100);
    EXPECT_EQ(server.connections, 1) << "no report connection was started";
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
}

TEST_F(WindowSendTest, AFailedCheckShowsTheFieldToFix)
{
    DocumentWindow* w = app->createDocument(writeSample(QStringLiteral("Leer.brv"), 25, [](MailDocument& d) {
        d.subject.clear();
    }), false);
    ASSERT_NE(w, nullptr);
    // Another tab is shown first, so the test can see the failed check switch back to tab 0, where
    // the subject is.
    control<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2);
    control<QPushButton>(w, "PushSendCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return w->sender().RunFailedToStart; }));
    EXPECT_EQ(control<QTabWidget>(w, "TabPanel1")->currentIndex(), 0);
    EXPECT_EQ(w->document().statusMessage, QStringLiteral("Fehler - Kein Betreff angegeben!"));
    // The empty subject is marked by a colour in its style sheet.
    EXPECT_TRUE(control(w, "ED_Subject")->styleSheet().contains(QStringLiteral("254, 243, 237")));
    EXPECT_EQ(control<QPushButton>(w, "PushSendCancel")->text(), QStringLiteral("Senden"));
}

TEST_F(WindowSendTest, ATestRunLeavesEveryStatusAsItWas)
{
    ScriptedSmtpServer server(GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{{"QUIT", "221 bye\r\n"}});
    DocumentWindow* w = app->createDocument(writeSample(QStringLiteral("Probe.brv"), server.port(), [](MailDocument& d) {
        d.connections = 0; // one connection
    }), false);
    ASSERT_NE(w, nullptr);
    // Test mode is switched on before the statuses are recorded, so the snapshot is taken in the
    // same mode as the run.
    w->MailMenuTestMode();
    const RecipientList& list = w->document().recipientList;
    QStringList before;
    for (int row = 0; row < list.rowCount(); ++row)
        before << list.status(row);
    // Row 5 starts as failed, so a row a normal run would send again is included.
    ASSERT_EQ(before[5], kStatusFailed);
    const QString counts = control<QLabel>(w, "ST_UserSelected")->text();

    control<QPushButton>(w, "PushSendCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return server.scriptDone() && !w->isSending(); })) << server.failure.toStdString();
    QStringList after;
    for (int row = 0; row < list.rowCount(); ++row)
        after << list.status(row);
    EXPECT_EQ(after, before);
    QAbstractItemModel* model = w->recipientView().model();
    // Row 5 keeps its stop picture; icons are compared by cache key.
    EXPECT_EQ(model->data(model->index(5, 0), Qt::DecorationRole).value<QIcon>().cacheKey(),
              pictures::ForRow(RowPicture::IconStop).cacheKey());
    EXPECT_EQ(control<QLabel>(w, "ST_UserSelected")->text(), counts);
    EXPECT_EQ(w->document().statusMessage, QStringLiteral("Mail erfolgreich versandt!"));
}

TEST_F(WindowSendTest, ARunWithARefusedRecipientSaysSoAndCountsIt)
{
    // Rows 5 (failed before), 6, 7, 9, 10 and 11 go out; the server refuses
    // the first of them.
    QList<SmtpStep> script = GreetingSteps()
        + QList<SmtpStep>{{"MAIL FROM", "250 ok\r\n"}, {"RCPT TO", "550 5.1.1 unknown\r\n"}, {"RSET", "250 ok\r\n"}};
    // Five accepted messages follow the refused one, six recipients in all.
    for (int i = 0; i < 5; ++i)
        script += AcceptedMessageSteps();
    script += {{"QUIT", "221 bye\r\n"}};
    ScriptedSmtpServer server(script);
    DocumentWindow* w = app->createDocument(writeSample(QStringLiteral("Abgelehnt.brv"), server.port(), [](MailDocument& d) {
        d.connections = 0; // one connection
    }), false);
    ASSERT_NE(w, nullptr);
    control<QPushButton>(w, "PushSendCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return server.scriptDone() && !w->isSending(); })) << server.failure.toStdString();
    EXPECT_EQ(w->document().recipientList.status(5), kStatusFailed);
    // StatusMessage counts this run: 5 of 6 sent and 1 refused; ST_StatusCounts counts the whole
    // list: 10 sent, 1 failed and the unchecked row open.
    EXPECT_EQ(control<QLabel>(w, "StatusMessage")->text(), QStringLiteral("5 von 6 Nachrichten gesendet, 1 fehlerhaft."));
    EXPECT_EQ(control<QLabel>(w, "ST_StatusCounts")->text(), QStringLiteral("10 gesendet · 1 fehlerhaft · 1 offen"));
}

TEST_F(WindowSendTest, AWholeRunAgainstARealServer)
{
    // The test runs only when aiosmtpd is available, as checked by peers::aiosmtpdAvailable.
    BRV_REQUIRE_TOOL(peers::aiosmtpdAvailable(), "python3-aiosmtpd");
    peers::PythonPeer server({});
    ASSERT_NE(server.port, 0);
    DocumentWindow* w = app->createDocument(writeSample(QStringLiteral("Rundbrief.brv"), server.port), false);
    ASSERT_NE(w, nullptr);

    // The window shows the run a few times a second; the document has
    // every step.
    QStringList titles;
    auto* bar = control<QProgressBar>(w, "SMTP_ProgressBar");
    // The controller's title is sampled at each progressChanged, so intermediate counts such as
    // 1/6 can be checked even though the window shows fewer.
    QObject::connect(&w->sender(), &engine::MailSender::progressChanged, w, [&] {
        titles << w->controller().windowTitle();
    });
    control<QPushButton>(w, "PushSendCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return w->isSending(); }));
    EXPECT_EQ(control<QPushButton>(w, "PushSendCancel")->text(), QStringLiteral("Abbrechen"));
    ASSERT_TRUE(waitUntil([&] { return !w->isSending(); }, 30000));

    // Five were sent before and one is unchecked: six go out now.
    EXPECT_EQ(control<QPushButton>(w, "PushSendCancel")->text(), QStringLiteral("Senden"));
    // The final title is the file name, an en dash and sent/total, here 6/6.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Rundbrief.brv – 6/6"));
    EXPECT_TRUE(titles.contains(QStringLiteral("Rundbrief.brv – 1/6")));
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(server.messages().size(), 6);
    const RecipientList& list = w->document().recipientList;
    QAbstractItemModel* model = w->recipientView().model();
    for (int row = 0; row < list.rowCount(); ++row) {
        // Row 8 is the unchecked recipient: it keeps an empty status and the plain recipient
        // picture, while every other row ends sent.
        const bool unchecked = row == 8;
        EXPECT_EQ(list.status(row), unchecked ? QString() : kStatusSent) << row;
        const RowPicture picture = unchecked ? RowPicture::IconRecipient : RowPicture::IconSent;
        EXPECT_EQ(model->data(model->index(row, 0), Qt::DecorationRole).value<QIcon>().cacheKey(),
                  pictures::ForRow(picture).cacheKey())
            << row;
    }
    // The run writes a Finished status line to the log when it ends.
    EXPECT_TRUE(control<QPlainTextEdit>(w, "ED_Log")->toPlainText().contains(QStringLiteral(" ~ Status: Finished.")));
}

} // namespace
