// The document's commands without a window: the enabling rules, the title,
// reading and saving with its rollback, the close question, the run's start,
// scheduling, partial sending and renaming the tags.
#include "app/DocumentController.h"
#include "RunFixtures.h"
#include "ScriptedSmtpServer.h"
#include "TestSupport.h"
#include "engine/MailSender.h"
#include "platform/EngineEnvironment.h"
#include "platform/SecretStore.h"
#include "storage/DeliveryJournal.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"
#include "storage/RunLock.h"
#include "recipients/RowStatuses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using engine::RunState;

namespace {

// ---- the enabling rules ----------------------------------------------------------------

/// The names of the commands `states` enables, for readable tables.
QStringList enabledNames(const CommandStates& c)
{
    // The table lists every CommandStates flag by name. A flag left out here would never show up
    // in the comparisons of the enabling tests.
    const std::pair<const char*, bool> flags[] = {
        {"sendCancels", c.sendCancels},
        {"save", c.save},
        {"selectAll", c.selectAll},
        {"clear", c.clear},
        {"resetStatuses", c.resetStatuses},
        {"testMode", c.testMode},
        {"testModeChecked", c.testModeChecked},
        {"schedule", c.schedule},
        {"partialSending", c.partialSending},
        {"renameTags", c.renameTags},
        {"newRecipient", c.newRecipient},
        {"newList", c.newList},
        {"newListFromSelection", c.newListFromSelection},
        {"markRows", c.markRows},
        {"selectByStatus", c.selectByStatus},
        {"insertTags", c.insertTags},
        {"editText", c.editText},
    };
    QStringList names;
    for (const auto& [name, on] : flags)
        if (on)
            names << QString::fromLatin1(name);
    return names;
}

// Starts from a default DocumentState and applies one change, so each table row names only what
// differs from idle on the message tab.
DocumentState stateWith(const std::function<void(DocumentState&)>& change)
{
    DocumentState state;
    change(state);
    return state;
}

TEST(EnabledCommands, FollowTheRunTheTabAndTheFocus)
{
    // The commands enabled in a default state. idle.mid(1) below drops its first entry, save, so
    // save must stay first in this list.
    const QStringList idle
        = {"save", "selectAll", "clear", "resetStatuses", "testMode", "schedule", "partialSending", "renameTags"};
    const struct {
        const char* what;
        DocumentState state;
        QStringList enabled;
    } cases[] = {
        {"idle on the message tab", {}, idle},
        {"sending", stateWith([](DocumentState& s) { s.run = RunState::Sending; }), {"sendCancels", "save"}},
        {"waiting for the scheduled moment", stateWith([](DocumentState& s) { s.run = RunState::Scheduled; }),
            {"sendCancels", "save"}},
        {"the unsent question is open: Send is no cancel",
            stateWith([](DocumentState& s) { s.run = RunState::Asking; }), idle},
        {"a locked file is saved under a new name only", stateWith([](DocumentState& s) { s.fileLocked = true; }),
            idle.mid(1)},
        {"test mode is checked", stateWith([](DocumentState& s) { s.testMode = true; }),
            idle + QStringList {"testModeChecked"}},
        {"the list with rows, none selected", stateWith([](DocumentState& s) {
             s.tab = DocumentTab::Recipients;
             s.listHasRows = true;
         }),
            idle + QStringList {"newRecipient", "newList", "selectByStatus"}},
        {"the list with a row selected", stateWith([](DocumentState& s) {
             s.tab = DocumentTab::Recipients;
             s.listHasRows = true;
             s.rowSelected = true;
         }),
            idle + QStringList {"newRecipient", "newList", "newListFromSelection", "markRows", "selectByStatus"}},
        {"rows are marked and selected while sending, nothing added", stateWith([](DocumentState& s) {
             s.run = RunState::Sending;
             s.tab = DocumentTab::Recipients;
             s.listHasRows = true;
             s.rowSelected = true;
         }),
            {"sendCancels", "save", "markRows", "selectByStatus"}},
        {"a selection off the list tab counts for nothing", stateWith([](DocumentState& s) {
             s.tab = DocumentTab::Settings;
             s.listHasRows = true;
             s.rowSelected = true;
         }),
            idle},
        {"tags go into the body", stateWith([](DocumentState& s) { s.focus = FocusedField::Body; }),
            idle + QStringList {"insertTags", "editText"}},
        {"tags go into the subject or signature",
            stateWith([](DocumentState& s) { s.focus = FocusedField::SubjectOrSignature; }),
            idle + QStringList {"insertTags", "editText"}},
        {"another field takes no tags", stateWith([](DocumentState& s) { s.focus = FocusedField::OtherText; }),
            idle + QStringList {"editText"}},
        {"no tags while sending, but text still copies", stateWith([](DocumentState& s) {
             s.run = RunState::Sending;
             s.focus = FocusedField::Body;
         }),
            {"sendCancels", "save", "editText"}},
    };
    // Both lists are sorted before they are compared, so only the set of enabled names matters,
    // not the order of the flag table.
    for (const auto& c : cases) {
        QStringList expected = c.enabled;
        QStringList got = enabledNames(enabledCommands(c.state));
        expected.sort();
        got.sort();
        EXPECT_EQ(got, expected) << c.what;
    }
}

TEST(WindowTitle, TestModeSitsBetweenTheNameAndTheRunProgress)
{
    const struct {
        const char* name;
        bool testMode;
        const char* progress;
        const char* title;
    } cases[] = {
        {"Brief.brv", false, "", "Brief.brv"},
        {"Brief.brv", true, "", "Brief.brv | Test Mod"},
        {"Brief.brv", false, "3/7", "Brief.brv – 3/7"},
        {"Brief.brv", true, "3/7", "Brief.brv | Test Mod – 3/7"},
        // A name that looks like a title is still only a name.
        {"A | Test Mod – 1/2.brv", false, "", "A | Test Mod – 1/2.brv"},
    };
    // The last case shows the name is used as it stands. Text that looks like the test-mode or
    // progress part is not stripped or doubled.
    for (const auto& c : cases)
        EXPECT_EQ(composeWindowTitle(QString::fromUtf8(c.name), c.testMode, QString::fromUtf8(c.progress)),
            QString::fromUtf8(c.title))
            << c.name << ' ' << c.testMode << ' ' << c.progress;
}

// ---- a document with a controller ---------------------------------------------------------

/// A window stand-in: answers the save dialog with `fileToChoose`, can
/// claim that another window shows a file, and holds the other questions
/// open until a test answers them.
class FakeHost : public DocumentHost {
public:
    // Records each proposed start and keeps the callback. A test answers later by calling
    // scheduleAnswer, and while that callback is set raiseOpenQuestion reports an open question.
    void askScheduleMoment(const QDateTime& now, std::function<void(const QDateTime&)> answer) override
    {
        proposedFrom << now;
        scheduleAnswer = std::move(answer);
    }
    bool raiseOpenQuestion() override { return bool(scheduleAnswer); }
    void showFailedCheck() override { ++failedChecksShown; }
    // Answers at once with partialStartText, so the controller's handling runs before
    // askPartialStart returns.
    void askPartialStart(std::function<void(const QString&)> answer) override
    {
        ++partialStartsAsked;
        answer(partialStartText);
    }
    void showPartialStart(int row) override { partialStartsShown << row; }
    // Keeps the check callback. A test calls checkTagNames with new names, as the dialog's confirm
    // would, and reads the returned TagNamesCheck.
    void askTagNames(const personalise::TagNames& names,
        std::function<TagNamesCheck(const personalise::TagNames&)> check) override
    {
        namesShown << names;
        checkTagNames = std::move(check);
    }

    // Returns fileToChoose as the chosen file; tests leave it empty to have the save dialog
    // cancelled.
    QString askSaveFile(const QString& name) override
    {
        proposedNames << name;
        return fileToChoose;
    }
    // Reports a file as shown in another window only for the exact path in shownElsewhere.
    bool isShownElsewhere(const QString& file) const override { return file == shownElsewhere; }
    void commitEdits() override { ++commits; }
    void storeLayout() override { ++layoutsStored; }
    void bringForward() override { ++broughtForward; }

    QString fileToChoose;
    QString shownElsewhere;
    QStringList proposedNames;
    int commits = 0;
    int layoutsStored = 0;
    int broughtForward = 0;

    QList<QDateTime> proposedFrom;
    std::function<void(const QDateTime&)> scheduleAnswer;
    int failedChecksShown = 0;
    QString partialStartText;
    int partialStartsAsked = 0;
    QList<int> partialStartsShown;
    QList<personalise::TagNames> namesShown;
    std::function<TagNamesCheck(const personalise::TagNames&)> checkTagNames;
};

class DocumentControllerTest : public ::testing::Test {
protected:
    // The secret store is installed before any save, so document passwords go to memory. The
    // signal handlers collect each saved file and each new title for the tests to compare.
    void SetUp() override
    {
        SecretStore::install(&secrets);
        prefs.mailDeliveryReport = 0;
        controller.setHost(&host);
        QObject::connect(&controller, &DocumentController::saved, [this](const QString& file) { savedFiles << file; });
        QObject::connect(
            &controller, &DocumentController::titleChanged, [this] { titles << controller.windowTitle(); });
        QObject::connect(&controller, &DocumentController::runStarted, [this] { ++runsStarted; });
        // A new document: no file path, a subject, and unsaved changes.
        doc.displayName = QStringLiteral("ohne Titel");
        doc.subject = QStringLiteral("Einladung");
        doc.unsavedChanges = true;
    }
    void TearDown() override { SecretStore::install(nullptr); }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // doc and prefs are declared before sender and controller, which are built from them in the
    // member initialisers.
    QTemporaryDir dir;
    MemorySecretStore secrets;
    ScriptedUser user;
    Preferences prefs;
    MailDocument doc;
    engine::MailSender sender {doc, prefs};
    DocumentController controller {doc, sender, prefs};
    FakeHost host;
    QStringList savedFiles;
    QStringList titles;
    int runsStarted = 0;
};

TEST_F(DocumentControllerTest, SaveAsRenamesTheDocumentAndKeepsTheProgress)
{
    doc.runProgress = QStringLiteral("6/6");
    doc.testMode = true;
    host.fileToChoose = path(QStringLiteral("Einladung.brv"));

    // The document has no file yet, so save() takes the Save As route and proposes the subject as
    // the file name.
    ASSERT_TRUE(controller.save()) << "a document without a file asks for one";
    EXPECT_EQ(host.proposedNames, QStringList {QStringLiteral("Einladung")});
    EXPECT_EQ(doc.filePath, host.fileToChoose);
    EXPECT_EQ(doc.displayName, QStringLiteral("Einladung.brv"));
    // The title keeps test mode and the run progress across the rename.
    EXPECT_EQ(controller.windowTitle(), QStringLiteral("Einladung.brv | Test Mod – 6/6"));
    // A save emits exactly one title change.
    EXPECT_EQ(titles, QStringList {controller.windowTitle()});
    EXPECT_EQ(savedFiles, QStringList {host.fileToChoose});
    EXPECT_FALSE(doc.unsavedChanges);
    // Edits still open in the window are committed and the layout stored once before the file is
    // written.
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(host.layoutsStored, 1);

    // Save writes to the file it has, without asking.
    doc.subject.clear();
    ASSERT_TRUE(controller.save());
    EXPECT_EQ(host.proposedNames.size(), 1);
    // Without a subject the dialog proposes the document's name.
    host.fileToChoose.clear();
    EXPECT_FALSE(controller.saveAs()) << "a cancelled dialog saves nothing";
    // With the subject empty, the proposal is the display name, extension included.
    EXPECT_EQ(host.proposedNames.last(), QStringLiteral("Einladung.brv"));
    EXPECT_EQ(doc.filePath, path(QStringLiteral("Einladung.brv")));
    // A cancelled dialog raises no alert.
    EXPECT_TRUE(user.asked.empty());
}

TEST_F(DocumentControllerTest, ARefusedOrFailedSaveKeepsTheOldNameAndTheChanges)
{
    const QString locked = path(QStringLiteral("Gesperrt.brv"));
    // An existing read-only file makes the save refused before anything is written.
    writeFile(locked, "x");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner));
    const QString open = path(QStringLiteral("Offen.brv"));
    host.shownElsewhere = open;
    const struct {
        QString file;
        const char* alert;
        bool titleShown; // a save that started tells the title it is back
    } cases[] = {
        {locked, "Dlg_AlertCantSaveFile", false},
        {open, "Dlg_AlertFileOpenElsewhere", false},
        {path(QStringLiteral("fehlt/Brief.brv")), "Dlg_AlertSaveError", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert);
        user.asked.clear();
        titles.clear();
        host.fileToChoose = c.file;
        EXPECT_FALSE(controller.saveAs());
        ASSERT_EQ(user.asked.size(), 1u);
        EXPECT_EQ(user.asked[0].objectName, QString::fromLatin1(c.alert));
        EXPECT_EQ(doc.filePath, QString());
        EXPECT_EQ(doc.displayName, QStringLiteral("ohne Titel"));
        EXPECT_TRUE(doc.unsavedChanges);
        // Only the missing-folder case gets as far as writing, and only it tells the title the old
        // name is back. The two refused before writing emit no title change.
        EXPECT_EQ(titles, c.titleShown ? QStringList {QStringLiteral("ohne Titel")} : QStringList {});
        EXPECT_TRUE(savedFiles.isEmpty());
    }
    // The file claimed by another window was never created.
    EXPECT_FALSE(QFile::exists(open));
}

TEST_F(DocumentControllerTest, TheCloseQuestionDecidesByItsAnswer)
{
    const QString file = path(QStringLiteral("Einladung.brv"));
    const struct {
        const char* what;
        int answer;
        QString chosenFile;
        bool mayClose;
        bool changedAfter;
        bool written;
    } cases[] = {
        {"Abbrechen keeps the window and the changes", 1, {}, false, true, false},
        {"Nicht sichern closes without a file", 2, {}, true, false, false},
        {"Sichern with the save dialog cancelled stays open", 0, {}, false, true, false},
        {"Sichern writes the chosen file and closes", 0, file, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no file, no leftover file and unsaved changes, so an earlier
        // case's save cannot carry over into the next.
        QFile::remove(file);
        doc.filePath.clear();
        doc.unsavedChanges = true;
        host.fileToChoose = c.chosenFile;
        user.asked.clear();
        // Answers are indices into the buttons checked below: 0 saves, 1 cancels, 2 closes without
        // saving.
        user.answers = {c.answer};
        EXPECT_EQ(controller.mayClose(), c.mayClose);
        EXPECT_EQ(doc.unsavedChanges, c.changedAfter);
        EXPECT_EQ(QFile::exists(file), c.written);
        ASSERT_EQ(user.asked.size(), 1u);
        EXPECT_EQ(user.asked[0].objectName, QStringLiteral("Dlg_AlertSaveChanges"));
        EXPECT_EQ(user.asked[0].buttons,
            (QStringList {QStringLiteral("Sichern"), QStringLiteral("Abbrechen"), QStringLiteral("Nicht sichern")}));
        EXPECT_TRUE(user.asked[0].beeps);
    }
    EXPECT_EQ(host.broughtForward, 4) << "the question names a window the user must see";
}

TEST_F(DocumentControllerTest, TheCloseQuestionNamesTheDocumentAndIsSkippedWhenNothingChanged)
{
    doc.testMode = true;
    doc.runProgress = QStringLiteral("2/5");
    user.answers = {1};
    EXPECT_EQ(controller.askSaveChanges(), SaveChangesAnswer::Cancel);
    ASSERT_EQ(user.asked.size(), 1u);
    // The question's title is the full window title, with the test-mode and progress parts.
    EXPECT_EQ(user.asked[0].title, QStringLiteral("ohne Titel | Test Mod – 2/5"));

    user.asked.clear();
    doc.unsavedChanges = false;
    EXPECT_TRUE(controller.mayClose());
    // Documents driven by another program close without a question.
    doc.unsavedChanges = true;
    // With isAEVDriven set, the document closes with no question, and its changes stay marked
    // unsaved.
    prefs.isAEVDriven = true;
    EXPECT_TRUE(controller.mayClose());
    EXPECT_TRUE(user.asked.empty());
    EXPECT_TRUE(doc.unsavedChanges);
}

TEST_F(DocumentControllerTest, SaveForALockedFileGoesToANewFile)
{
    const QString locked = path(QStringLiteral("Gesperrt.brv"));
    host.fileToChoose = locked;
    // The first save writes the file. It is then made read-only, so a later save cannot write to
    // it.
    ASSERT_TRUE(controller.save());
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner));
    const QByteArray before = readFile(locked);
    doc.markChanged();

    host.fileToChoose = path(QStringLiteral("Kopie.brv"));
    // The first button of the close question. Because the file is locked, a second save dialog
    // follows instead of a write to the old file.
    user.answers = {0}; // "Sichern"
    EXPECT_TRUE(controller.mayClose());
    EXPECT_EQ(readFile(locked), before);
    EXPECT_EQ(doc.filePath, host.fileToChoose);
    EXPECT_EQ(host.proposedNames.size(), 2) << "asked for the new file";
}

// ---- the run -------------------------------------------------------------------------------

// A document read cut off is never saved over by a plain save: Save asks
// for a file as Save As does, and the cut-off file stays as it was.
TEST_F(DocumentControllerTest, SaveOfADocumentReadCutOffAsksForAFile)
{
    const QString cut = path(QStringLiteral("kopie.brv"));
    // Whole lines, yet this content loads with a warning, the same content as in the reading test
    // below.
    writeFile(cut, "FileVersion\t2\rLines\t2\r/body\tHallo\r");
    doc.filePath = cut;
    ASSERT_FALSE(storage::loadDocument(doc).warning.isEmpty());
    const QByteArray before = readFile(cut);

    // Save asks for a file even though filePath is set. With no file chosen it fails, and the
    // cut-off file keeps its bytes.
    EXPECT_FALSE(controller.save()) << "no file chosen";
    EXPECT_EQ(host.proposedNames.size(), 1);
    EXPECT_EQ(readFile(cut), before);
    host.fileToChoose = path(QStringLiteral("ganz.brv"));
    ASSERT_TRUE(controller.save());
    EXPECT_EQ(doc.filePath, host.fileToChoose);
    // Once the document is in a whole file, plain save writes without asking.
    EXPECT_TRUE(controller.save());
    EXPECT_EQ(host.proposedNames.size(), 2) << "the new file is whole";
}

TEST_F(DocumentControllerTest, ARunRefusedByTheCheckNeverStarts)
{
    doc.subject.clear(); // the check wants a subject
    controller.sendOrCancel();
    EXPECT_EQ(runsStarted, 0);
    EXPECT_EQ(sender.runState(), RunState::Idle);
    // The refusal shows on the sender as RunFailedToStart; no run state changes and runStarted is
    // never emitted.
    EXPECT_TRUE(sender.RunFailedToStart);
    EXPECT_EQ(host.commits, 1) << "an edit still open goes into the run";
}

// The journal stops taking lines in the middle of a run (a full disk): the
// run stops as if cancelled, nothing new starts, and the document file
// takes the statuses the journal could not.
TEST_F(DocumentControllerTest, AJournalThatFailsMidRunStopsTheRunAndSavesTheDocument)
{
    // A test clock at speed 1000, so the run's waits pass quickly.
    EnvironmentScope fast(1000.0);
    ScriptedSmtpServer server(AcceptThenStallSteps(2));
    // Three recipients. The journal's path is derived from the document file by PathFor, so the
    // document must be saved before the path is known.
    fillSendableDocument(doc, server.port(), 3);
    doc.filePath = path(QStringLiteral("rundbrief.brv"));
    ASSERT_TRUE(controller.save());
    const QString journal = storage::DeliveryJournal::PathFor(doc.filePath);

    // After the first status the journal may grow no further; the limit goes
    // once the second status has failed to reach it.
    rlimit unlimited {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // SIGXFSZ is ignored, so a write past the size limit fails with an error instead of ending the
    // process. The old handler is put back after the wait.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    int seen = 0;
    // Acts only when the sent count changes. After the first mail the file size limit is set to
    // the journal's current size, so the next status line cannot be appended. At the next count
    // the limit is lifted again, so the document file can take that status.
    QObject::connect(&sender, &engine::MailSender::progressChanged, [&] {
        if (sender.SMTP_TotalMailSent == seen)
            return;
        seen = sender.SMTP_TotalMailSent;
        if (seen == 1) {
            rlimit full = unlimited;
            full.rlim_cur = rlim_t(QFileInfo(journal).size());
            ::setrlimit(RLIMIT_FSIZE, &full);
        } else {
            ::setrlimit(RLIMIT_FSIZE, &unlimited);
        }
    });
    controller.sendOrCancel();
    const bool ended = waitUntil([&] { return sender.runState() == RunState::Idle; }, 20000);
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended) << "the run went on without its journal";

    EXPECT_TRUE(sender.stoppedForJournal());
    EXPECT_TRUE(doc.logText.contains(QStringLiteral("Zustellprotokoll kann nicht geschrieben werden")))
        << doc.logText.toStdString();
    // Two messages reached the server and the third recipient was never addressed: the run stopped
    // after the failed journal write.
    EXPECT_EQ(server.messages.size(), 2);
    EXPECT_FALSE(server.lines.contains("RCPT TO:<r2@example.org>"));
    MailDocument saved;
    saved.filePath = doc.filePath;
    ASSERT_TRUE(storage::loadDocument(saved).ok);
    // The saved file holds both sent statuses, including the one the journal could not take.
    EXPECT_EQ(rowStatuses(saved.recipientList),
              (QStringList{recipients::kStatusSent, recipients::kStatusSent, QString()}));
}

TEST_F(DocumentControllerTest, AScheduledRunWaitsAsSendingAndSendCancelsIt)
{
    // A moment a day in the past is refused and starts nothing.
    EXPECT_FALSE(controller.schedule(engine::Environment::current().now().addDays(-1)));
    EXPECT_EQ(runsStarted, 0);
    ASSERT_TRUE(controller.schedule(engine::Environment::current().now().addDays(1)));
    EXPECT_EQ(runsStarted, 1);
    EXPECT_EQ(sender.runState(), RunState::Scheduled);
    // While the run waits, Send is enabled as its cancel.
    EXPECT_TRUE(enabledCommands(controller.state(DocumentTab::Message, FocusedField::None)).sendCancels);

    // Nothing that changes the document runs while it waits.
    controller.toggleTestMode();
    EXPECT_FALSE(doc.testMode);
    doc.runProgress = QStringLiteral("1/2");
    controller.resetStatuses();
    EXPECT_EQ(doc.runProgress, QStringLiteral("1/2"));
    // The wait was logged, so the log is not empty. clearLog is ignored while waiting, so the text
    // stays as it was.
    const QString log = doc.logText;
    ASSERT_FALSE(log.isEmpty()) << "the wait is logged";
    controller.clearLog();
    EXPECT_EQ(doc.logText, log);
    recipients::RecipientList& list = doc.recipientList;
    // A new selected row stays open: marking is ignored while waiting.
    list.setSelected(list.appendRecipient(), true);
    controller.markSelected(true);
    EXPECT_EQ(list.rowStatus(0), recipients::RowStatus::Open);
    // Even a yes to the remove question removes nothing while waiting.
    user.answers = {0};
    EXPECT_FALSE(controller.askRemoveAllRecipients());
    EXPECT_EQ(list.rowCount(), 1);

    // Send during the wait cancels it, and runsStarted stays at one.
    controller.sendOrCancel();
    ASSERT_TRUE(waitUntil([&] { return sender.runState() == RunState::Idle; }));
    EXPECT_EQ(runsStarted, 1);

    controller.resetStatuses();
    EXPECT_EQ(doc.runProgress, QString()) << "the title loses the last run's count";
    controller.toggleTestMode();
    EXPECT_TRUE(doc.testMode);
    EXPECT_EQ(titles.last(), QStringLiteral("ohne Titel | Test Mod"));
    // Cleared first, so the check below shows that clearLog itself marks the document changed.
    doc.unsavedChanges = false;
    controller.clearLog();
    EXPECT_EQ(doc.logText, QString());
    EXPECT_TRUE(doc.unsavedChanges) << "the log is saved with the document";
}

// ---- resetting the statuses -----------------------------------------------------------------

TEST(ResetStatusesQuestion, AskedOnlyWhenAMarkWouldBeLost)
{
    // The three counts read as sent, failed and the rest: the total in the text is their sum, and
    // the first count is the sent figure. With no sent and no failed marks there is nothing to
    // lose, so there is no question. For 1000, 1 and 199, the text names 1,200 recipients, 1,000
    // of them sent, with comma thousands separators.
    EXPECT_FALSE(ResetStatusesQuestion({0, 0, 3}).has_value());
    const std::optional<Alert> sentAndFailed = ResetStatusesQuestion({1000, 1, 199});
    ASSERT_TRUE(sentAndFailed.has_value());
    EXPECT_EQ(sentAndFailed->text,
        QStringLiteral("Den Status aller 1,200 Empfänger zurücksetzen? 1,000 sind als gesendet markiert und würden "
                       "beim nächsten Senden erneut angeschrieben."));
    EXPECT_EQ(sentAndFailed->buttons, QStringList({QStringLiteral("Zurücksetzen"), QStringLiteral("Abbrechen")}));
    EXPECT_EQ(sentAndFailed->defaultButton, 1) << "a stray Return keeps the marks";
    EXPECT_TRUE(ResetStatusesQuestion({0, 1, 1}).has_value()) << "a failed mark is asked about too";
}

TEST_F(DocumentControllerTest, TheWindowsResetAsksAndOnlyItsYesResets)
{
    using namespace recipients;
    RecipientList& list = doc.recipientList;
    for (int i = 0; i < 3; ++i)
        list.appendRecipient();
    list.setStatus(0, kStatusSent, RowPicture::IconSent);
    list.setStatus(1, kStatusFailed, RowPicture::IconStop);

    EXPECT_FALSE(controller.askResetStatuses()) << "unanswered, the default keeps the marks";
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].objectName, QStringLiteral("Dlg_AlertResetStatus"));
    // One sent, one failed and one open row give a total of 3, of which 1 is named as sent.
    EXPECT_TRUE(user.asked[0].text.startsWith(QStringLiteral("Den Status aller 3 Empfänger zurücksetzen? 1 sind")));
    EXPECT_EQ(list.status(0), kStatusSent);
    EXPECT_EQ(list.status(1), kStatusFailed);

    user.answers = {0};
    EXPECT_TRUE(controller.askResetStatuses());
    EXPECT_EQ(list.status(0), QString());
    // A reset row gets back the plain recipient picture as well as an empty status.
    EXPECT_EQ(list.picture(1), RowPicture::IconRecipient);

    // Nothing left to lose: no question.
    EXPECT_TRUE(controller.askResetStatuses());
    EXPECT_EQ(user.asked.size(), 2u);
}

TEST_F(DocumentControllerTest, RemovingEveryRecipientAsksAndOnlyItsYesRemoves)
{
    recipients::RecipientList& list = doc.recipientList;
    for (int i = 0; i < 2; ++i)
        list.appendRecipient();
    // Buttons here are 0 for yes and 1 for no.
    user.answers = {1}; // "Nein"
    EXPECT_FALSE(controller.askRemoveAllRecipients());
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].text, QStringLiteral("Wollen Sie wirklich alle Empfänger entfernen?"));
    EXPECT_EQ(list.rowCount(), 2);
    user.answers = {0}; // "Ja"
    EXPECT_TRUE(controller.askRemoveAllRecipients());
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_FALSE(controller.askRemoveAllRecipients()) << "an empty list is not asked about";
    EXPECT_EQ(user.asked.size(), 2u);
}

// ---- reading the file -----------------------------------------------------------------------

TEST_F(DocumentControllerTest, ReadingAFileTellsWhatWentWrongAndLocksAFileInARun)
{
    const QString file = path(QStringLiteral("Brief.brv"));
    doc.subject = QStringLiteral("Gelesen");
    doc.filePath = file;
    ASSERT_TRUE(storage::saveDocument(doc, prefs).ok);

    MailDocument missing;
    engine::MailSender missingSender {missing, prefs};
    DocumentController reader {missing, missingSender, prefs};
    // A missing file makes load fail with a single can't-open alert.
    EXPECT_FALSE(reader.load(path(QStringLiteral("fehlt.brv"))));
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].objectName, QStringLiteral("Dlg_AlertCantOpenFile"));

    // A run of the command line holds the file: the window may look, not save.
    user.asked.clear();
    // Holding the run lock, as a command-line run does, opens the file for viewing only. It loads
    // without a question and is marked locked, the status line shows the busy message, and save is
    // disabled.
    storage::RunLock run;
    ASSERT_EQ(run.acquire(file), storage::RunLock::Outcome::Taken);
    MailDocument shown;
    engine::MailSender shownSender {shown, prefs};
    DocumentController opened {shown, shownSender, prefs};
    ASSERT_TRUE(opened.load(file));
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(shown.subject, QStringLiteral("Gelesen"));
    EXPECT_EQ(shown.displayName, QStringLiteral("Brief.brv"));
    EXPECT_FALSE(shown.unsavedChanges);
    EXPECT_TRUE(shown.fileLocked);
    EXPECT_EQ(shown.statusMessage, storage::RunLock::busyMessage());
    EXPECT_FALSE(enabledCommands(opened.state(DocumentTab::Message, FocusedField::None)).save);
    // The lock is released before the next document is read.
    run.release();

    // A copy cut off at a line end is read, with a warning first.
    const QString cut = path(QStringLiteral("kopie.brv"));
    writeFile(cut, "FileVersion\t2\rLines\t2\r/body\tHallo\r");
    MailDocument damaged;
    engine::MailSender damagedSender {damaged, prefs};
    DocumentController warned {damaged, damagedSender, prefs};
    // The cut-off copy still loads. The warning comes as an alert and does not lock the file.
    EXPECT_TRUE(warned.load(cut));
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].objectName, QStringLiteral("Dlg_AlertDamagedFile"));
    EXPECT_FALSE(damaged.fileLocked);
}

// ---- scheduling and partial sending ----------------------------------------------------------

TEST_F(DocumentControllerTest, SchedulingChecksTheDocumentThenAsksForTheMomentOnce)
{
    // A test clock at speed 0 starting at a fixed moment, so the moment proposed to the host still
    // equals now() when it is checked.
    EnvironmentScope clock {0.0, QDateTime(QDate(2026, 3, 15), QTime(10, 7))};
    // Refused by the check: no question, the window shows the field.
    controller.askSchedule();
    // The check's result arrives through the event loop, so the test waits until the host has
    // shown the failed field.
    ASSERT_TRUE(waitUntil([&] { return host.failedChecksShown == 1; }));
    EXPECT_TRUE(host.proposedFrom.isEmpty());

    fillSendableDocument(doc, 25, 2);
    // This time the check passes and the host is asked for a moment, starting from now.
    controller.askSchedule();
    ASSERT_TRUE(waitUntil([&] { return bool(host.scheduleAnswer); }));
    EXPECT_EQ(host.proposedFrom, QList<QDateTime> {engine::Environment::current().now()});
    // Chosen again while the question is open: it is brought forward, and
    // neither the check nor a second question runs.
    doc.subject.clear();
    // The subject is cleared to show the check is skipped: with a question already open, only that
    // question is raised.
    controller.askSchedule();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.proposedFrom.size(), 1);
    EXPECT_EQ(host.failedChecksShown, 1);
    doc.subject = QStringLiteral("Rundbrief");

    // A moment already past schedules nothing, without a word.
    host.scheduleAnswer(engine::Environment::current().now().addSecs(-60));
    EXPECT_EQ(sender.runState(), RunState::Idle);
    EXPECT_EQ(runsStarted, 0);
    // A moment fifteen minutes ahead schedules the run and counts as a start, with no alert.
    host.scheduleAnswer(engine::Environment::current().now().addSecs(15 * 60));
    EXPECT_EQ(sender.runState(), RunState::Scheduled);
    EXPECT_EQ(runsStarted, 1);
    EXPECT_TRUE(user.asked.empty());

    // While it waits the command asks nothing.
    host.scheduleAnswer = nullptr;
    controller.askSchedule();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.proposedFrom.size(), 1);
    controller.sendOrCancel();
    ASSERT_TRUE(waitUntil([&] { return sender.runState() == RunState::Idle; }));
}

TEST_F(DocumentControllerTest, PartialSendingMarksUpToTheFoundRowOrBeeps)
{
    // Four sendable rows. unsavedChanges is cleared, so each case shows whether marking sets it
    // again.
    fillSendableDocument(doc, 25, 4);
    doc.unsavedChanges = false;
    const struct {
        const char* what;
        const char* text;
        int row;
        int beeps;
        QList<int> shown;
    } cases[] = {
        {"an empty text does nothing at all", "", -1, 0, {}},
        {"no row holds the text", "niemand@", -1, 1, {-1}},
        {"the rows up to the first that holds it", "R1@EXAMPLE", 1, 0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        user.beeps = 0;
        host.partialStartsShown.clear();
        // Matching ignores case. R1@EXAMPLE finds row 1, so rows 0 and 1 are marked sent. A text
        // found nowhere beeps once and shows row -1.
        host.partialStartText = QString::fromUtf8(c.text);
        controller.askPartialStart();
        EXPECT_EQ(user.beeps, c.beeps);
        EXPECT_EQ(host.partialStartsShown, c.shown);
        // Four empty statuses, with rows 0 through c.row set to sent; for row -1, none are set.
        QStringList expected(4, QString());
        for (int row = 0; row <= c.row; ++row)
            expected[row] = recipients::kStatusSent;
        EXPECT_EQ(rowStatuses(doc.recipientList), expected);
        EXPECT_EQ(doc.unsavedChanges, c.row >= 0) << "closing must ask to keep the marks";
    }
    // All three cases asked, even the one with empty text.
    EXPECT_EQ(host.partialStartsAsked, 3);

    // Nothing is asked or marked while a run waits for its moment.
    doc.recipientList.resetStatuses();
    // A scheduled run blocks the partial-start question.
    ASSERT_TRUE(controller.schedule(engine::Environment::current().now().addDays(1)));
    controller.askPartialStart();
    EXPECT_EQ(host.partialStartsAsked, 3);
    // Called directly while the run waits, as a late answer would be, markSentUpTo returns -1 and
    // marks nothing.
    EXPECT_EQ(controller.markSentUpTo(QStringLiteral("r3@")), -1) << "an answer that comes after the run began";
    EXPECT_EQ(rowStatuses(doc.recipientList).count(recipients::kStatusSent), 0);
    controller.sendOrCancel();
    ASSERT_TRUE(waitUntil([&] { return sender.runState() == RunState::Idle; }));
}

// ---- renaming the tags -------------------------------------------------------------------------

TEST_F(DocumentControllerTest, RenamingTheTagsRenamesThemInTheTextsOrRefusesATakenName)
{
    doc.optionalTagNames[1] = QStringLiteral("Kundennummer");
    // The subject writes the tag in lower case, and the rename below still reaches it, so tags
    // match without regard to case.
    doc.subject = QStringLiteral("Für [kundennummer]");
    doc.body = QStringLiteral("Ihre Nummer: [Kundennummer] in [Ort]");
    doc.unsavedChanges = false;
    controller.askTagNames();
    ASSERT_EQ(host.namesShown.size(), 1);
    EXPECT_EQ(host.namesShown[0], doc.optionalTagNames);

    // A built-in name is refused: nothing is stored, and the dialog stays.
    personalise::TagNames names = doc.optionalTagNames;
    names[1] = QStringLiteral("Neu");
    // Tag 3 takes a built-in tag's name in different case and is refused, even though tag 1's
    // change alone would be accepted.
    names[3] = QStringLiteral("vorname");
    TagNamesCheck check = host.checkTagNames(names);
    EXPECT_FALSE(check.accepted());
    EXPECT_EQ(check.refusal,
        QStringLiteral("Felder \"vorname\" schon vorhanden ist. Wählen Sie bitte ein anderes Namens aus."));
    // The refusal beeps once and stores none of the new names, including tag 1's.
    EXPECT_EQ(user.beeps, 1);
    EXPECT_EQ(doc.optionalTagNames[1], QStringLiteral("Kundennummer"));
    EXPECT_FALSE(doc.unsavedChanges);

    // With tag 3 back to its own name the set is accepted. Both texts are rewritten, and [Ort] is
    // left alone.
    names[3] = doc.optionalTagNames[3];
    check = host.checkTagNames(names);
    EXPECT_TRUE(check.accepted());
    EXPECT_TRUE(check.textsRenamed);
    EXPECT_EQ(doc.optionalTagNames[1], QStringLiteral("Neu"));
    EXPECT_EQ(doc.subject, QStringLiteral("Für [Neu]"));
    EXPECT_EQ(doc.body, QStringLiteral("Ihre Nummer: [Neu] in [Ort]"));
    EXPECT_TRUE(doc.unsavedChanges);

    // The same names again change nothing.
    doc.unsavedChanges = false;
    check = host.checkTagNames(names);
    EXPECT_TRUE(check.accepted());
    EXPECT_FALSE(check.textsRenamed);
    EXPECT_FALSE(doc.unsavedChanges);

    // A run that waits for its moment leaves the names alone.
    fillSendableDocument(doc, 25, 1);
    // A scheduled run leaves the names alone: askTagNames shows no dialog.
    ASSERT_TRUE(controller.schedule(engine::Environment::current().now().addDays(1)));
    controller.askTagNames();
    EXPECT_EQ(host.namesShown.size(), 1);
    controller.sendOrCancel();
    ASSERT_TRUE(waitUntil([&] { return sender.runState() == RunState::Idle; }));
}

// ---- activation -----------------------------------------------------------------------------

TEST_F(DocumentControllerTest, ARefreshIsTakenWhileIdleWithAFormatThatCanBeChosen)
{
    const MailFormat noItem = MailFormat(7); // beyond the pop-up's items
    const struct {
        const char* what;
        bool pending;
        MailFormat format;
        bool taken;
        MailFormat formatAfter;
    } cases[] = {
        {"nothing pending", false, noItem, false, noItem},
        {"a format that can be chosen stays", true, MailFormat::HtmlOnly, true, MailFormat::HtmlOnly},
        {"one that cannot falls back to plain text", true, noItem, true, MailFormat::PlainText},
    };
    // takeRefresh returns whether a pending refresh was taken. A taken refresh turns a format
    // outside the pop-up's items into plain text, and with nothing pending the format is left
    // unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        doc.mailFormat = c.format;
        EXPECT_EQ(controller.takeRefresh(c.pending), c.taken);
        EXPECT_EQ(doc.mailFormat, c.formatAfter);
    }
    // While a run waits the refresh is dropped.
    fillSendableDocument(doc, 25, 1);
    ASSERT_TRUE(controller.schedule(engine::Environment::current().now().addDays(1)));
    doc.mailFormat = noItem;
    EXPECT_FALSE(controller.takeRefresh(true));
    EXPECT_EQ(doc.mailFormat, noItem);
    controller.sendOrCancel();
    ASSERT_TRUE(waitUntil([&] { return sender.runState() == RunState::Idle; }));
}

} // namespace
