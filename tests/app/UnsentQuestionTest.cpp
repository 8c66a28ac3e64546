// The unsent-messages question over the window: a run that leaves
// recipients unsent opens it, its buttons end or resume the run, and its
// controls write into the question (arrows, typed values, the check box).
#include "WindowFixture.h"
#include "ScriptedSmtpServer.h"
#include "UnsentMessagesDialog.h"
#include "engine/ResumeQuestion.h"
#include "platform/EngineEnvironment.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace recipients;

namespace {


class UnsentQuestionTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // Set on the environment before WindowFixture::SetUp creates the application, so the
        // engine sees the single retry from the start of the run.
        fast.constants.Prefs_SMTPRetries = 1;
        // The buttons answer, not the countdown.
        prefs.resumeOnConnectionDrop = 0;
        // The preferences are changed before the base SetUp hands them to the application.
        WindowFixture::SetUp();
    }

    /// A window whose run sends one message, then loses its connection at
    /// the second and never gets it back: rows 6 and 7 are the ones to send.
    DocumentWindow* openDroppingRun(ScriptedSmtpServer& server)
    {
        DocumentWindow* w = app->createDocument(writeSample(QStringLiteral("Abbruch.brv"), server.port(), [](MailDocument& d) {
            d.connections = 0; // one connection
            // setStatus sets both the status and the row picture, so these rows look as they would
            // after an earlier run and are not sent again.
            for (int row : {5, 9, 10, 11})
                d.recipientList.setStatus(row, kStatusSent, RowPicture::IconSent);
        }), false);
        // Connecting with the window as context drops the connection when the window is destroyed,
        // so the counter is never bumped afterwards.
        if (w)
            QObject::connect(&w->sender(), &engine::MailSender::runEnded, w, [this] { ++ended; });
        return w;
    }
    // A member, so the scope lasts from SetUp through every wait of the test.
    EnvironmentScope fast{1000.0};
    // Counts runEnded signals, so a test can wait for the end and also check that a resumed run
    // ends only once.
    int ended = 0;
};

TEST_F(UnsentQuestionTest, AbbrechenEndsTheRun)
{
    ScriptedSmtpServer server(AcceptThenDropSteps());
    DocumentWindow* w = openDroppingRun(server);
    ASSERT_NE(w, nullptr);
    QPointer<QWidget> shown;
    bool windowModal = false;
    // The answer has to be queued before the run starts, because the question only opens once the
    // connection is lost partway through.
    answerModal(QStringLiteral("Dlg_AlertUnsentMessages"), [&](QWidget* dialog) {
        shown = dialog;
        // Window modality is read inside the callback, while the dialog still exists.
        windowModal = dialog->windowModality() == Qt::WindowModal;
        EXPECT_EQ(dialog->parentWidget(), w);
        EXPECT_EQ(w->findChild<QPushButton*>(QStringLiteral("PushSendCancel"))->text(), QStringLiteral("Senden"));
        dialog->findChild<QPushButton*>(QStringLiteral("PB_Cancel"))->click();
    });
    w->controller().sendOrCancel();
    // The long timeout covers the connection loss and the retry before the run ends.
    ASSERT_TRUE(waitUntil([&] { return ended > 0; }, 20000));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    EXPECT_TRUE(windowModal) << "modal to its window, not to the event loop";
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); })) << "the dialog goes with its answer";
    EXPECT_EQ(w->sender().UnsentQuestion, nullptr);
    EXPECT_FALSE(w->isSending());
    // Only the first message reached the server: row 6 ends sent and row 7 stays unsent.
    EXPECT_EQ(server.messages.size(), 1);
    EXPECT_EQ(w->document().recipientList.status(6), kStatusSent);
    EXPECT_NE(w->document().recipientList.status(7), kStatusSent);
    EXPECT_TRUE(control(w, "ED_Subject")->isEnabled());
    // Answering writes the question's delay fields back to the preferences, without leading zeros.
    EXPECT_EQ(prefs.resumeDelay, QStringLiteral("0:0:15"));
}

TEST_F(UnsentQuestionTest, WiederaufnehmenResumesTheRun)
{
    ScriptedSmtpServer server(DropThenResumeSteps());
    DocumentWindow* w = openDroppingRun(server);
    ASSERT_NE(w, nullptr);
    // PB_Send resumes the run over a new connection, so the second message reaches the server.
    clickModal(QStringLiteral("Dlg_AlertUnsentMessages"), "PB_Send");
    w->controller().sendOrCancel();
    ASSERT_TRUE(waitUntil([&] { return ended > 0; }, 20000));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    EXPECT_EQ(ended, 1) << "a resumed run ends once";
    // SendRetries counts the single resume.
    EXPECT_EQ(w->sender().SendRetries, 1);
    EXPECT_EQ(server.messages.size(), 2);
    EXPECT_EQ(w->document().recipientList.status(7), kStatusSent);
    EXPECT_EQ(w->findChild<QPushButton*>(QStringLiteral("PushSendCancel"))->text(), QStringLiteral("Senden"));
    EXPECT_TRUE(control(w, "ED_Subject")->isEnabled());
}

TEST_F(UnsentQuestionTest, ClosingTheWindowAnswersAbbrechen)
{
    ScriptedSmtpServer server(AcceptThenDropSteps());
    DocumentWindow* w = openDroppingRun(server);
    ASSERT_NE(w, nullptr);
    QPointer<DocumentWindow> window(w);
    w->controller().sendOrCancel();
    // Closing is only tested once the question is actually open, which happens after the
    // connection drops.
    ASSERT_TRUE(waitUntil([&] { return w->sender().UnsentQuestion != nullptr; }, 20000));
    // Changed while the question is open, to show that closing writes the question's own fields
    // over it.
    prefs.resumeDelay = QStringLiteral("00:00:09");
    // Cleared so closing the window does not stop to ask about saving the document.
    w->document().unsavedChanges = false;
    w->close();
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(prefs.resumeDelay, QStringLiteral("0:0:15")) << "the question saved its fields";
    // A resume would have opened a further connection beyond these two.
    EXPECT_EQ(server.connections, 2) << "nothing resumed";
}

// The controls alone, over a question that is not part of a run.
class UnsentDialogControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These preferences must be set before open(), which reads them into the fields, as the 23
        // shown in ED_DelayHours confirms.
        prefs.resumeDelay = QStringLiteral("23:59:00");
        prefs.resumeOnConnectionDrop = 0;
        question.open();
        dialog = new UnsentMessagesDialog(question, nullptr);
        dialog->show();
    }
    // Deleting through the QPointer does nothing when the dialog has already deleted itself after
    // an answer.
    void TearDown() override { delete dialog.data(); }

    template <typename T = QWidget>
    T* control(const char* name) { return dialog->findChild<T*>(QString::fromLatin1(name)); }
    QToolButton* arrow(const char* arrows, bool up)
    {
        return control(arrows)->findChild<QToolButton*>(up ? QStringLiteral("Up") : QStringLiteral("Down"));
    }

    Preferences prefs;
    // Declared after prefs, so prefs is already constructed when the question is built over it.
    engine::ResumeQuestion question{prefs, true};
    QPointer<UnsentMessagesDialog> dialog;
};

TEST_F(UnsentDialogControls, ShowTheQuestionAndWriteIntoIt)
{
    EXPECT_EQ(control<QLabel>("StaticText1")->text(),
              QString(engine::ResumeQuestion::kMessage).replace(u'\r', u'\n'));
    EXPECT_EQ(control<QLabel>("StaticText3")->text(), QStringLiteral("hh:mm:ss"));
    EXPECT_FALSE(control<QLabel>("Canvas1")->pixmap().isNull());
    EXPECT_TRUE(control<QPushButton>("PB_Send")->isDefault());
    EXPECT_EQ(control<QPushButton>("PB_Send")->text(), QStringLiteral("Wiederaufnehmen"));
    EXPECT_EQ(control<QCheckBox>("CK_AutoResume")->text(), QStringLiteral("Fortsetzen in:"));
    EXPECT_EQ(control<QLineEdit>("ED_DelayHours")->text(), QStringLiteral("23"));

    // Automatic resume off: fields and arrows disabled, no counter.
    for (const char* name : {"ED_DelayHours", "ED_DelayMinutes", "ED_DelaySeconds", "LA_DelayHours",
                             "LA_DelayMinutes", "LA_DelaySeconds"})
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    EXPECT_FALSE(control("ST_Counter")->isVisible());
    control<QCheckBox>("CK_AutoResume")->click();
    EXPECT_TRUE(question.CK_AutoResume);
    EXPECT_TRUE(control("ED_DelayMinutes")->isEnabled());
    EXPECT_TRUE(control("LA_DelaySeconds")->isEnabled());
    EXPECT_TRUE(control("ST_Counter")->isVisible());
    EXPECT_EQ(control<QLabel>("ST_Counter")->text(), QStringLiteral("-"));

    // The arrows stop at 24 hours, 59 minutes and 0 seconds; the field they
    // step gets the focus with its text selected.
    arrow("LA_DelayHours", true)->click();
    // From 23 the first click reaches 24 and the second stays at 24, showing the upper bound.
    arrow("LA_DelayHours", true)->click();
    EXPECT_EQ(control<QLineEdit>("ED_DelayHours")->text(), QStringLiteral("24"));
    EXPECT_EQ(question.ED_DelayHours, QStringLiteral("24"));
    EXPECT_EQ(control<QLineEdit>("ED_DelayHours")->selectedText(), QStringLiteral("24"));
    // Minutes already stand at 59 from the 23:59:00 preference, so up stays at 59; seconds at 0
    // stay at 0 on down.
    arrow("LA_DelayMinutes", true)->click();
    EXPECT_EQ(question.ED_DelayMinutes, QStringLiteral("59"));
    arrow("LA_DelaySeconds", false)->click();
    EXPECT_EQ(question.ED_DelaySeconds, QStringLiteral("0"));
    // 24 * 3600 + 59 * 60 = 89940 seconds.
    EXPECT_EQ(question.mDelay, 24 * 3600 + 59 * 60);

    // Typed values beyond the arrows' bounds count; the countdown restarts.
    auto* minutes = control<QLineEdit>("ED_DelayMinutes");
    minutes->setFocus();
    minutes->selectAll();
    QTest::keyClicks(minutes, QStringLiteral("90"));
    EXPECT_EQ(question.ED_DelayMinutes, QStringLiteral("90"));
    // The typed 90 minutes are taken unchanged: 24 * 3600 + 90 * 60 = 91800 seconds.
    EXPECT_EQ(question.mDelay, 24 * 3600 + 90 * 60);

    // Escape answers "Abbrechen" and saves the fields.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(question.isOpen());
    EXPECT_FALSE(question.SendAnyway);
    // Saved as typed, 24:90:0, without normalising the minutes; resumeOnConnectionDrop is 1
    // because the box was checked.
    EXPECT_EQ(prefs.resumeDelay, QStringLiteral("24:90:0"));
    EXPECT_EQ(prefs.resumeOnConnectionDrop, 1);
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
}

TEST_F(UnsentDialogControls, TheCountdownShowsAndResumes)
{
    // setDelayField writes each field through the question, so the delay is two seconds before the
    // check box starts the countdown.
    question.setDelayField(question.ED_DelayHours, QStringLiteral("0"));
    question.setDelayField(question.ED_DelayMinutes, QStringLiteral("0"));
    question.setDelayField(question.ED_DelaySeconds, QStringLiteral("2"));
    control<QCheckBox>("CK_AutoResume")->click();
    // With two seconds set, the counter shows 00:00:01 after about one second; the question then
    // closes itself with SendAnyway set, as Wiederaufnehmen would.
    ASSERT_TRUE(waitUntil([&] { return control<QLabel>("ST_Counter")->text() == QStringLiteral("00:00:01"); }, 3000));
    ASSERT_TRUE(waitUntil([&] { return !question.isOpen(); }, 3000));
    EXPECT_TRUE(question.SendAnyway);
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
}

} // namespace
