// The document window over the headless document: names, binding, the
// list view, the status line, the window menu and the close question.
#include "WindowFixture.h"
#include "RecipientListView.h"
#include "RecipientsTab.h"
#include "StatusPictures.h"
#include "WidgetUserInteraction.h"
#include "engine/ConnectionLog.h"
#include "storage/RunLock.h"

#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

using namespace recipients;

namespace {

// Fixture for the document window tests. It adds a lookup across every top-level window, because
// the help window and dialogs are not children of any document window.
class WindowTest : public WindowFixture {
protected:
    /// The widget named `name` in any top-level window.
    static QWidget* findTopLevelChild(const char* name)
    {
        // Walks the top-level windows in the order QApplication reports them and returns the first
        // descendant with that object name. It returns nullptr when no window holds one, which
        // lets callers assert on absence.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = top->findChild<QWidget*>(QString::fromLatin1(name)))
                return found;
        return nullptr;
    }
};

// Checks four things: how untitled windows are numbered, that the window menu shortcuts follow the
// window number, that every named control exists, and the tab captions and menu shortcuts.
TEST_F(WindowTest, NewWindowsAreNumberedAndCarryEveryNamedControl)
{
    app->FileNew();
    app->FileNew();
    const QList<DocumentWindow*> windows = app->documentWindows();
    ASSERT_EQ(windows.size(), 2);
    // The first untitled window has no number. The second gets the suffix " 1", the same number
    // its window menu entry uses for text and shortcut.
    EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("ohne Titel"));
    EXPECT_EQ(windows[1]->windowTitle(), QStringLiteral("ohne Titel 1"));
    // WindowMenuItem is indexed by window number, so entry 0 belongs to the first window and
    // carries Ctrl+0, and entry 1 carries Ctrl+1.
    EXPECT_EQ(app->WindowMenuItem[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+0")));
    EXPECT_EQ(app->WindowMenuItem[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(app->WindowMenuItem[1]->text(), QStringLiteral("ohne Titel 1"));

    DocumentWindow* w = windows[0];
    // The loop only looks each name up through the fixture's control helper. Whatever check a
    // missing control triggers happens there, not here.
    for (const char* name : {"ED_Subject", "ED_Body", "ED_Signature", "ED_From", "Ed_Name", "ED_ReplyTo",
                             "ED_SMTPHostAdress", "ED_POPHostAddress", "ED_POPAccountID", "ED_AccountID",
                             "ED_DefaultToHeader", "PopupFormat", "Popup_Priority", "PopAuth", "Popup_SMTPSSL",
                             "Popup_POPSSL", "Popup_ESMTPAuth", "Popup_Connections", "Pop_BulkNum", "Pop_Interval",
                             "Pop_Precedence", "PopUp_Encoding", "CheckCustom", "CK_TestMode", "CheckLogOutput",
                             "Check_ReturnRecept", "ST_CurrentEncoding", "ListAttachments", "LB_AddrList",
                             "Push_add", "Push_Remove", "ST_UserCount", "ST_UserSelected", "ED_preview", "ED_Log",
                             "StatusMessage", "SMTP_ProgressBar", "PushSendCancel", "Canvas_Status"})
        control(w, name);
    // The POP password field masks its input, unlike the other line edits looked up above.
    EXPECT_EQ(control<QLineEdit>(w, "ED_POPPassword")->echoMode(), QLineEdit::Password);
    auto* tabs = control<QTabWidget>(w, "TabPanel1");
    // The captions are compared in order, so moving a tab or adding one fails here before any test
    // that picks a tab by index (2 for settings, 4 for the log) goes wrong.
    ASSERT_EQ(tabs->count(), 5);
    const QStringList captions = {QStringLiteral("Nachricht"), QStringLiteral("Empfänger"),
                                  QStringLiteral("Einstellungen"), QStringLiteral("Vorschau"),
                                  QStringLiteral("Sendung")};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    // A new document starts at pop-up index 0 of the format choice, which shows plain text.
    EXPECT_EQ(control<QComboBox>(w, "PopupFormat")->currentText(), QStringLiteral("Reiner Text"));

    // Each row pairs a menu item's object name with the shortcut it must carry. Streaming k.item
    // names the row that failed.
    const struct { const char* item; const char* key; } keys[] = {
        {"FileSave", "Ctrl+S"}, {"FileSaveas", "Ctrl+Shift+S"}, {"MailSend", "Ctrl+K"},
        {"EditPasteSpecial", "Ctrl+Alt+V"}, {"SelectFailedRecipientsMenu", "Ctrl+Shift+Alt+F"},
    };
    for (const auto& k : keys)
        EXPECT_EQ(menuItem(k.item)->shortcut(), QKeySequence(QString::fromLatin1(k.key))) << k.item;
    EXPECT_EQ(menuItem("AppleAboutMenu")->text(), QStringLiteral("Über Brevora Mailer..."));
    EXPECT_EQ(menuItem("HelpHomePageMenu")->text(), QStringLiteral("Tarnwick Home Page"));
}

// Checks both directions of the binding: typing into a widget writes the document at once, and
// opening a file fills every widget, counter and column header from it.
TEST_F(WindowTest, WidgetsWriteTheDocumentAndAnOpenedFileFillsTheWidgets)
{
    app->FileNew();
    DocumentWindow* w = app->documentWindows().first();
    MailDocument& doc = w->document();
    // A fresh document starts unmodified, so the flag set on the next line can only come from the
    // keystrokes.
    EXPECT_FALSE(doc.unsavedChanges);
    QTest::keyClicks(control(w, "ED_Subject"), QStringLiteral("Einladung"));
    EXPECT_EQ(doc.subject, QStringLiteral("Einladung"));
    EXPECT_TRUE(doc.unsavedChanges);
    auto* body = control<QTextEdit>(w, "ED_Body");
    QTest::keyClicks(body, QStringLiteral("a"));
    QTest::keyClick(body, Qt::Key_Return);
    QTest::keyClicks(body, QStringLiteral("b"));
    EXPECT_EQ(doc.body, QStringLiteral("a\rb")); // the document keeps CR line ends
    choose(w, "PopAuth", 2); // ESMTP uses the account fields
    QTest::keyClicks(control(w, "ED_POPPassword"), QStringLiteral("geheim"));
    EXPECT_EQ(doc.password(), QStringLiteral("geheim"));
    choose(w, "PopupFormat", 2);
    EXPECT_EQ(doc.mailFormat, MailFormat::HtmlOnly);

    const QString file = path(QStringLiteral("Rundbrief.brv"));
    writeSample(QStringLiteral("Rundbrief.brv"), 2525, [](MailDocument& d) {
        d.mailFormat = MailFormat::TextAndHtml;
        d.authentication = Authentication::SmtpAuth;
    });
    DocumentWindow* opened = app->createDocument(file, false);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->windowTitle(), QStringLiteral("Rundbrief.brv"));
    EXPECT_EQ(control<QLineEdit>(opened, "ED_Subject")->text(), QStringLiteral("Frühjahrsrundbrief der Gärtnerei Lindenhof"));
    EXPECT_TRUE(control<QTextEdit>(opened, "ED_Body")->toPlainText().startsWith(QStringLiteral("Liebe(r) [Vorname] [Nachname],\n\nder")));
    EXPECT_EQ(control<QLineEdit>(opened, "ED_SMTPHostAdress")->text(), QStringLiteral("127.0.0.1:2525"));
    EXPECT_EQ(control<QComboBox>(opened, "PopupFormat")->currentIndex(), 1);
    EXPECT_TRUE(control(opened, "ED_POPAccountID")->isEnabled()); // ESMTP uses the account fields
    // The sample holds 12 recipients, 11 of them with the send flag set. The counter labels read
    // these counts from the opened document.
    EXPECT_EQ(control<QLabel>(opened, "ST_UserCount")->text(), QStringLiteral("12 Benutzer in Liste"));
    EXPECT_EQ(control<QLabel>(opened, "ST_UserSelected")->text(), QStringLiteral("11 ausgewählte(r) Empfänger"));
    // The header of the first optional column is taken from the sample's optional tag name, not
    // from a fixed caption.
    EXPECT_EQ(opened->recipientView().model()->headerData(kOptFirst, Qt::Horizontal), QStringLiteral("Kundennummer"));
    // Filling the widgets from the file must not count as an edit, or every opened document would
    // ask to be saved on close.
    EXPECT_FALSE(opened->document().unsavedChanges);

    // The same file is brought forward, not opened twice.
    EXPECT_EQ(app->createDocument(file, false), nullptr);
    // The two windows are the untitled one from FileNew and the opened file. The refused second
    // open added none.
    EXPECT_EQ(app->documentWindows().size(), 2);

    // A copy cut off inside a line opens, with a warning first.
    QByteArray cut = readFile(file);
    // Removing the last three bytes drops the final line end, so the file ends in the middle of a
    // line.
    cut.chop(3);
    writeFile(path(QStringLiteral("Kopie.brv")), cut);
    // ScriptedUser records every question in asked. This test expects exactly one: the
    // damaged-file warning shown before the window opens.
    ScriptedUser user;
    ASSERT_NE(app->createDocument(path(QStringLiteral("Kopie.brv")), false), nullptr);
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].objectName, QStringLiteral("Dlg_AlertDamagedFile"));
    EXPECT_TRUE(user.asked[0].text.startsWith(QStringLiteral("Die Datei \"Kopie.brv\" endet mitten in einer Zeile")));
}

// Each status kind gets its own text colour. Error and Warning are red and beep once, Normal is
// black and Notice is blue, and neither of those two beeps.
TEST_F(WindowTest, StatusLineShowsEachKindInItsColour)
{
    ScriptedUser user;
    app->FileNew();
    DocumentWindow* w = app->documentWindows().first();
    auto* line = control<QLabel>(w, "StatusMessage");
    const struct { StatusKind kind; QColor colour; int beeps; } kinds[] = {
        {StatusKind::Error, QColor(255, 0, 0), 1},
        {StatusKind::Normal, QColor(0, 0, 0), 0},
        {StatusKind::Notice, QColor(0, 0, 255), 0},
        {StatusKind::Warning, QColor(255, 0, 0), 1},
    };
    for (const auto& k : kinds) {
        // Beeps are counted as a difference per kind, because the ScriptedUser counter keeps
        // running across the loop.
        const int before = user.beeps;
        // Putting the kind's number into the text makes each message differ, so a label that kept
        // the previous text would fail the text check.
        w->document().showStatusMessage(QStringLiteral("Art %1").arg(int(k.kind)), k.kind);
        EXPECT_EQ(line->text(), QStringLiteral("Art %1").arg(int(k.kind)));
        EXPECT_EQ(line->palette().color(QPalette::WindowText), k.colour) << int(k.kind);
        EXPECT_EQ(user.beeps - before, k.beeps) << int(k.kind);
    }
}

// The window title is built from three parts: the name, an optional " | Test Mod" mark, and the
// run progress after " – ".
TEST_F(WindowTest, TestModeSitsBetweenTheNameAndTheRunProgress)
{
    app->FileNew();
    DocumentWindow* w = app->documentWindows().first();
    w->MailMenuTestMode();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ohne Titel | Test Mod"));
    // The menu's check mark is read only after UpdateMenus runs, so the test calls it before
    // looking.
    app->UpdateMenus();
    EXPECT_TRUE(menuItem("MailMenuTestMode")->isChecked());

    // The run's progress stays behind the mark; switching test mode off
    // removes exactly the mark.
    w->document().runProgress = QStringLiteral("3/7");
    w->MailMenuTestMode();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ohne Titel – 3/7"));
    w->MailMenuTestMode();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ohne Titel | Test Mod – 3/7"));
}

// Each top-level menu must have a mnemonic letter, no two menus may share one, and F10 must open
// the menu bar at its first menu.
TEST_F(WindowTest, MenusAreReachedFromTheKeyboard)
{
    // An empty path with true asks createDocument for a new window. It must become active before
    // it can receive key events.
    DocumentWindow* w = app->createDocument(QString(), true);
    ASSERT_TRUE(becomesActive(w));
    QMenuBar* bar = w->menuBar();
    QSet<QKeySequence> keys;
    for (QAction* menu : bar->actions()) {
        // QKeySequence::mnemonic returns Alt plus the letter after '&' in the caption, or an empty
        // sequence when the caption has none.
        const QKeySequence key = QKeySequence::mnemonic(menu->text());
        EXPECT_FALSE(key.isEmpty()) << menu->text().toStdString();
        keys.insert(key);
    }
    // Collecting the mnemonics in a set drops duplicates, so a smaller set means two menus share a
    // letter.
    EXPECT_EQ(keys.size(), bar->actions().size()) << "every menu its own letter";

    QTest::keyClick(w, Qt::Key_F10);
    EXPECT_EQ(bar->activeAction(), bar->actions().constFirst());
    // The popup opened by F10 is closed here so that it does not swallow input in later tests.
    if (QWidget* open = QApplication::activePopupWidget())
        open->close();
}

// The help menu shows the README in a separate top-level window. Triggering the menu again reuses
// that window instead of opening another.
TEST_F(WindowTest, HelpShowsTheReadme)
{
    ASSERT_TRUE(Application::HelpFile().endsWith(QStringLiteral("README.md")));
    menuItem("HelpAppMenu")->trigger();
    auto* help = qobject_cast<QTextBrowser*>(findTopLevelChild("ED_Help"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->window()->isVisible());
    EXPECT_EQ(help->window()->windowTitle(), QStringLiteral("Brevora Mailer Hilfe"));
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Brevora Mailer")));
    menuItem("HelpAppMenu")->trigger();
    // Triggering the menu twice must find the same browser widget, which shows the window was
    // raised again and not created anew.
    EXPECT_EQ(findTopLevelChild("ED_Help"), help) << "one help window, brought forward again";
}

// Pins NewWindowSize for a designed size of 700×500 and a third argument of 760, across screen
// heights 580 to 1600. Each pair is a worked result any change to the sizing must keep.
TEST_F(WindowTest, NewWindowSizeFollowsTheScreenHeight)
{
    const QSize designed(700, 500);
    EXPECT_EQ(Application::NewWindowSize(900, designed, 760), QSize(640, 750));
    EXPECT_EQ(Application::NewWindowSize(1050, designed, 760), QSize(640, 875));
    EXPECT_EQ(Application::NewWindowSize(1300, designed, 760), QSize(640, 813)); // 812.5 rounds up
    EXPECT_EQ(Application::NewWindowSize(1600, designed, 760), QSize(640, 800));
    // At a screen height of 700 the width becomes the third argument (760) and the height 583,
    // unlike the taller screens, which all give width 640.
    EXPECT_EQ(Application::NewWindowSize(700, designed, 760), QSize(760, 583));
    // At a screen height of 580 the designed size comes back unchanged.
    EXPECT_EQ(Application::NewWindowSize(580, designed, 760), designed);
    // A name without a dot gets ".local" appended; a name that already has a domain is returned
    // unchanged.
    EXPECT_EQ(Application::HostNameWithDomain(QStringLiteral("vm")), QStringLiteral("vm.local"));
    EXPECT_EQ(Application::HostNameWithDomain(QStringLiteral("mail.example.org")), QStringLiteral("mail.example.org"));
}

// ---- activation ---------------------------------------------------------------------------

TEST_F(WindowTest, ARefreshReachesEveryOpenWindow)
{
    // Both windows first become active so they have applied the current generation. After the
    // counter is raised, they differ only by which one was activated since.
    DocumentWindow* first = app->createDocument(writeSample(QStringLiteral("Eins.brv")), false);
    DocumentWindow* second = app->createDocument(writeSample(QStringLiteral("Zwei.brv")), false);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(becomesActive(first));
    ASSERT_TRUE(becomesActive(second));
    ++app->RefreshGeneration; // new settings for every window
    ASSERT_TRUE(becomesActive(first));
    EXPECT_EQ(first->AppliedRefreshGeneration, app->RefreshGeneration);
    // The window that has not been activated since the bump lags behind. The change reaches it on
    // its own activation, through the counter comparison each window makes.
    EXPECT_LT(second->AppliedRefreshGeneration, app->RefreshGeneration);
    ASSERT_TRUE(becomesActive(second));
    EXPECT_EQ(second->AppliedRefreshGeneration, app->RefreshGeneration) << "the first window did not use it up";
}

// The tag menu is shared by all windows. Its first optional tag item takes the name from whichever
// document is in front.
TEST_F(WindowTest, TheSharedTagMenuNamesTheTagsOfTheWindowInFront)
{
    DocumentWindow* first = app->createDocument(
        writeSample(QStringLiteral("Eins.brv"), 25, [](MailDocument& d) { d.optionalTagNames[1] = QStringLiteral("Anrede"); }), false);
    DocumentWindow* second = app->createDocument(
        writeSample(QStringLiteral("Zwei.brv"), 25, [](MailDocument& d) { d.optionalTagNames[1] = QStringLiteral("Titel"); }), false);
    ASSERT_TRUE(first && second);
    QAction* opt1 = app->menus().action(QStringLiteral("TagsOpt1"));
    // Alternating first, second, first, second checks the switch in both directions, not only the
    // first change.
    for (DocumentWindow* w : {first, second, first, second}) {
        ASSERT_TRUE(becomesActive(w));
        EXPECT_EQ(opt1->text(), w->document().optionalTagNames[1]);
    }
}

// The About dialog shows the name and version in labels. Once it closes, the document window must
// become active again.
TEST_F(WindowTest, AboutShowsTheVersionAndGivesTheWindowBack)
{
    app->FileNew();
    DocumentWindow* w = app->documentWindows().first();
    ASSERT_TRUE(becomesActive(w));
    QStringList texts;
    // The handler must be registered before the trigger, because the modal dialog blocks trigger()
    // until it is answered. It collects every label text and then presses OK.
    answerModal(QStringLiteral("Dlg_About"), [&](QWidget* about) {
        for (QLabel* label : about->findChildren<QLabel*>())
            texts << label->text();
        about->findChild<QPushButton*>(QStringLiteral("PB_Ok"))->click();
    });
    menuItem("AppleAboutMenu")->trigger();
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>Brevora Mailer</b>")));
    // The empty check that follows guards this one: an empty version would be found among the
    // labels trivially.
    EXPECT_TRUE(texts.contains(prefs.appVersion));
    EXPECT_FALSE(prefs.appVersion.isEmpty());
    // The platform leaves no window active after a modal dialog.
    EXPECT_TRUE(isActiveSoon(w));
}

// Ctrl+Period and Escape in a field set the cancel flag; a plain period does not.
TEST_F(WindowTest, CtrlPeriodAndEscapeRaiseTheCancelFlag)
{
    WidgetUserInteraction user;
    app->FileNew();
    QWidget* subject = control(app->documentWindows().first(), "ED_Subject");
    const struct { Qt::Key key; Qt::KeyboardModifiers modifiers; bool cancels; } keys[] = {
        {Qt::Key_Period, Qt::ControlModifier, true}, {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_Period, Qt::NoModifier, false},
    };
    for (const auto& k : keys) {
        // The flag is cleared before each key so every row of the table is judged by its own key
        // alone.
        user.cancelRequested = false;
        QTest::keyClick(subject, k.key, k.modifiers);
        EXPECT_EQ(user.cancelRequested, k.cancels) << k.key;
    }
}

// ---- the authentication controls ----------------------------------------------------------

/// The two widgets stand in one row of the form.
bool sideBySide(QWidget* a, QWidget* b)
{
    // Both centres are mapped into the window's coordinates, so widgets with different parents can
    // be compared. Example: if b is 24 px high, the centres may differ by at most 11 px.
    const int ay = a->mapTo(a->window(), a->rect().center()).y();
    const int by = b->mapTo(b->window(), b->rect().center()).y();
    return std::abs(ay - by) < b->height() / 2;
}

// Each row gives the authentication index, the POP SSL index, whether the POP rows and the ESMTP
// row show, whether the account fields are enabled, and the expected POP indicator text. An empty
// text means the indicator is hidden.
TEST_F(WindowTest, AuthenticationChoiceShowsItsRowsAndSslIndicators)
{
    constexpr int tls = 5; // "TLS v1"
    const struct { int auth; int popSSL; bool popRows; bool esmtpRow; bool accountOn; const char* indicator; } cases[] = {
        {0, 0, false, false, false, ""},        {0, tls, false, false, false, ""},
        {1, 0, true, false, true, ""},          {1, tls, true, false, true, "TLS v1"},
        {2, 0, false, true, true, "Plain"},     {2, tls, false, true, true, "Plain"},
        {3, 0, true, false, true, ""},          {3, tls, true, false, true, "TLS v1"},
    };
    app->FileNew();
    DocumentWindow* w = app->documentWindows().first();
    control<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2);
    auto* canvas = control(w, "Canvas_POPSSL");
    auto* label = control<QLabel>(w, "ST_SSLPOP");
    // A new document asks for no authentication.
    EXPECT_TRUE(control(w, "ED_POPHostAddress")->isHidden());
    EXPECT_TRUE(canvas->isHidden());
    EXPECT_FALSE(control(w, "ED_POPAccountID")->isEnabled());

    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "PopAuth " << c.auth << ", Popup_POPSSL " << c.popSSL);
        choose(w, "PopAuth", 1); // the POP rows are there to choose in
        // Every case starts from the same state: POP SSL at the case's index and ESMTP
        // authentication at index 1, whose indicator reads "Plain".
        choose(w, "Popup_POPSSL", c.popSSL);
        choose(w, "Popup_ESMTPAuth", 1);
        w->document().unsavedChanges = false;
        choose(w, "PopAuth", c.auth);
        // Lets any queued updates run before visibility and geometry are checked.
        QCoreApplication::processEvents();

        EXPECT_EQ(int(w->document().authentication), c.auth) << "the pop-up index is the choice";
        EXPECT_TRUE(w->document().unsavedChanges);
        for (const char* name : {"ED_POPHostAddress", "Popup_POPSSL"})
            EXPECT_EQ(control(w, name)->isHidden(), !c.popRows) << name;
        EXPECT_EQ(control(w, "Popup_ESMTPAuth")->isHidden(), !c.esmtpRow);
        // Hidden rows take their captions with them.
        auto* form = qobject_cast<QFormLayout*>(control(w, "Popup_ESMTPAuth")->parentWidget()->layout());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->labelForField(control(w, "Popup_POPSSL"))->isHidden(), !c.popRows);
        // The POP host field is enabled in every case; only its visibility changes with the
        // choice.
        EXPECT_TRUE(control(w, "ED_POPHostAddress")->isEnabled());
        for (const char* name : {"ED_POPAccountID", "ED_POPPassword"})
            EXPECT_EQ(control(w, name)->isEnabled(), c.accountOn) << name;

        const bool shown = *c.indicator != 0;
        EXPECT_EQ(canvas->isHidden(), !shown);
        EXPECT_EQ(label->isHidden(), !shown);
        // The label text is compared only for a nonzero choice. With no authentication the
        // indicator is hidden and its text is left unchecked.
        if (c.auth != 0) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.indicator));
        }
        if (shown) {
            // The indicator sits in the ESMTP pop-up's row when that row is shown, and in the POP
            // host row otherwise.
            EXPECT_TRUE(sideBySide(canvas, control(w, c.esmtpRow ? "Popup_ESMTPAuth" : "ED_POPHostAddress")));
        }
    }

    // The SMTP indicator follows its own pop-up in every authentication.
    auto* smtpLabel = control<QLabel>(w, "ST_SSLSMTP");
    // The SMTP indicator follows only Popup_SMTPSSL: index 5 shows "TLS v1", and index 0 hides
    // both indicator and label and empties the text.
    choose(w, "Popup_SMTPSSL", tls);
    EXPECT_FALSE(control(w, "Canvas_SMTPSSL")->isHidden());
    EXPECT_EQ(smtpLabel->text(), QStringLiteral("TLS v1"));
    choose(w, "Popup_SMTPSSL", 0);
    EXPECT_TRUE(control(w, "Canvas_SMTPSSL")->isHidden());
    EXPECT_TRUE(smtpLabel->isHidden());
    EXPECT_EQ(smtpLabel->text(), QString());
}

// The three pop-up indices are written by save and restored on reopen. The rows, the enabled state
// and both indicators are rebuilt from them.
TEST_F(WindowTest, AuthenticationStateSurvivesSaveAndReopen)
{
    const QString file = writeSample(QStringLiteral("Konto.brv"));
    DocumentWindow* w = app->createDocument(file, false);
    ASSERT_NE(w, nullptr);
    // SMTP SSL index 3 and ESMTP index 2 show up after reopening as "SSL v2/3" and "MD5
    // Challenge-Response".
    choose(w, "Popup_SMTPSSL", 3);
    choose(w, "Popup_ESMTPAuth", 2);
    choose(w, "PopAuth", 2);
    ASSERT_TRUE(w->controller().save());
    QPointer<DocumentWindow> closing = w;
    ASSERT_TRUE(w->close());
    ASSERT_TRUE(waitUntil([&] { return closing.isNull(); }));

    DocumentWindow* reopened = app->createDocument(file, false);
    ASSERT_NE(reopened, nullptr);
    control<QTabWidget>(reopened, "TabPanel1")->setCurrentIndex(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(reopened->document().authentication, Authentication::SmtpAuth);
    EXPECT_EQ(control<QComboBox>(reopened, "PopAuth")->currentIndex(), 2);
    EXPECT_TRUE(control(reopened, "ED_POPHostAddress")->isHidden());
    EXPECT_FALSE(control(reopened, "Popup_ESMTPAuth")->isHidden());
    EXPECT_TRUE(control(reopened, "ED_POPAccountID")->isEnabled());
    EXPECT_EQ(control<QLabel>(reopened, "ST_SSLPOP")->text(), QStringLiteral("MD5 Challenge-Response"));
    EXPECT_TRUE(sideBySide(control(reopened, "Canvas_POPSSL"), control(reopened, "Popup_ESMTPAuth")));
    EXPECT_EQ(control<QLabel>(reopened, "ST_SSLSMTP")->text(), QStringLiteral("SSL v2/3"));
    EXPECT_FALSE(control(reopened, "Canvas_SMTPSSL")->isHidden());
    EXPECT_FALSE(reopened->document().unsavedChanges);
}

// Typing is filtered; a paste is not, so the shortcut must get through.
TEST_F(WindowTest, AddressFieldsDropTypedKeysThatCannotBelongToAnAddress)
{
    app->FileNew();
    DocumentWindow* w = app->documentWindows().first();
    for (const char* name : {"ED_From", "ED_ReplyTo"}) {
        auto* field = control<QLineEdit>(w, name);
        // Spaces, '<', '>' and ';' are dropped as they are typed, and so is the ü sent next, which
        // leaves only the address characters.
        QTest::keyClicks(field, QStringLiteral("Jan Ross <jr@ross.example>;"));
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Udiaeresis, QStringLiteral("ü"), Qt::NoModifier);
        EXPECT_EQ(field->text(), QStringLiteral("JanRossjr@ross.example")) << name;
        // Backspace removes the last character and Home followed by Delete removes the first, so
        // editing keys still work in the filtered field.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_Delete);
        EXPECT_EQ(field->text(), QStringLiteral("anRossjr@ross.exampl")) << name;

        // The clipboard text keeps its ü, spaces and angle brackets after Ctrl+V replaces the
        // selection, because a paste is not filtered.
        QGuiApplication::clipboard()->setText(QStringLiteral("Jürgen <jr@ross.example>"));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->text(), QStringLiteral("Jürgen <jr@ross.example>")) << name;
    }
    EXPECT_EQ(w->document().replyTo, QStringLiteral("Jürgen <jr@ross.example>"));
    // The sender's name field is not filtered: its space survives.
    auto* name = control<QLineEdit>(w, "Ed_Name");
    QTest::keyClicks(name, QStringLiteral("Jan Ross"));
    EXPECT_EQ(name->text(), QStringLiteral("Jan Ross")) << "the sender's name is no address";
}

TEST_F(WindowTest, ClearInTheLogEmptiesTheDocumentsLog)
{
    // The sample's log holds two connection entries. The window shows them on the Sendung tab at
    // index 4.
    const QString file = writeSample(QStringLiteral("Protokoll.brv"), 25, [](MailDocument& d) {
        d.logText = ConnectionLog::Entry(QStringLiteral("--> Verbindung zu 127.0.0.1:25\r"), 1)
            + ConnectionLog::Entry(QStringLiteral("<-- 250 OK\r"), 1);
    });
    DocumentWindow* w = app->createDocument(file, false);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(becomesActive(w));
    control<QTabWidget>(w, "TabPanel1")->setCurrentIndex(4);
    auto* log = control<QPlainTextEdit>(w, "ED_Log");
    // EditClear acts on the focused field, so the log gets focus before the menu item is
    // triggered.
    log->setFocus();
    ASSERT_FALSE(log->toPlainText().isEmpty());
    ASSERT_FALSE(w->document().unsavedChanges);

    menuItem("EditClear")->trigger();
    EXPECT_EQ(w->document().logText, QString());
    EXPECT_EQ(log->toPlainText(), QString());
    // Clearing the log changes the document and marks it unsaved, since the log is stored with the
    // file.
    EXPECT_TRUE(w->document().unsavedChanges);
    // The next entry starts the log anew.
    w->sender().Log().Log_Connection(QStringLiteral("--> QUIT\r"), 1);
    EXPECT_TRUE(waitUntil([&] { return log->toPlainText().contains(QStringLiteral("QUIT")); }));
    EXPECT_EQ(log->toPlainText().count(u'\n'), 1);
}

// An older file's clear password moves to the store as the window opens,
// and the window asks to be saved so that the file loses it.
TEST_F(WindowTest, AnOlderFilesClearPasswordMovesWhenTheWindowOpens)
{
    const QString file = path(QStringLiteral("Alt.brv"));
    // A version 2 file written by hand: tab-separated keys and values, CR line ends, and the POP
    // password in plain text.
    writeFile(file, "FileVersion\t2\rSMTPHost\th\rPOPID\tu\rPOPPassword\talt\rSubject\tx\r");
    DocumentWindow* w = app->createDocument(file, false);
    ASSERT_NE(w, nullptr);
    // The plain password lands in the secret store under the document's password key.
    EXPECT_EQ(secrets.held(w->document().passwordKey()), QStringLiteral("alt"));
    EXPECT_TRUE(w->document().unsavedChanges);
    ASSERT_TRUE(w->controller().save());
    // After saving, the password key stays in the file with an empty value.
    EXPECT_TRUE(readFile(file).contains("\rPOPPassword\t\r"));
}

// A command-line run is sending the file: the window opens it read-only and
// says why, so no save of its own writes over the statuses that run records.
TEST_F(WindowTest, ADocumentAnotherRunSendsOpensReadOnly)
{
    const QString file = writeSample(QStringLiteral("Rundbrief.brv"));
    // Taking the lock here stands for a command-line run that is sending the file while the window
    // opens it.
    storage::RunLock running;
    ASSERT_EQ(running.acquire(file), storage::RunLock::Outcome::Taken);
    DocumentWindow* w = app->createDocument(file, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(control<QLabel>(w, "StatusMessage")->text(), storage::RunLock::busyMessage());
    // With the file locked by another run, the controller's command state for the message tab
    // turns Save off.
    EXPECT_FALSE(enabledCommands(w->controller().state(DocumentTab::Message, FocusedField::None)).save);
}

// ---- the recipient list --------------------------------------------------------------------

class ListEditTest : public WindowFixture {
protected:
    // Opens the sample list and shows the Empfänger tab at index 1, so the view is laid out before
    // cells are edited.
    void SetUp() override
    {
        WindowFixture::SetUp();
        window = app->createDocument(writeSample(QStringLiteral("Liste.brv")), false);
        ASSERT_NE(window, nullptr);
        view = &window->recipientView();
        window->findChild<QTabWidget*>(QStringLiteral("TabPanel1"))->setCurrentIndex(1);
    }

    /// Types `text` into cell (row, column) through the view's editor.
    void typeIntoCell(int row, int column, const QString& text)
    {
        // The cell is made current before the editor opens. That puts the keyboard focus there and
        // makes the later Return commit this cell.
        const QModelIndex index = view->model()->index(row, column);
        view->setCurrentIndex(index);
        view->edit(index);
        auto* editor = view->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits from the event loop and the editor goes later.
        QCoreApplication::processEvents();
        // Running deferred deletes removes the old editor now, so the next call does not find it
        // instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Lives for the whole test, so the answers set in a test body are used by the dialogs that
    // typeIntoCell triggers.
    ScriptedUser user;
    DocumentWindow* window = nullptr;
    RecipientListView* view = nullptr;
};

TEST_F(ListEditTest, AddressEditsAreCheckedForFormAndDuplicates)
{
    RecipientList& list = window->document().recipientList;

    // A malformed address is refused without a dialog: one beep, the status line names the
    // address, and the cell keeps its old value.
    typeIntoCell(7, kAddress, QStringLiteral("dieter@example"));
    EXPECT_EQ(list.cell(7, kAddress), QStringLiteral("h.imhof@example.com"));
    EXPECT_EQ(user.beeps, 1);
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(control<QLabel>(window, "StatusMessage")->text(), QStringLiteral("Keine gültige E-Mail-Adresse: dieter@example"));

    user.answers = {1}; // "Abbrechen"
    // The duplicate warning names the row that already holds the address. Answering cancel leaves
    // the cell unchanged.
    typeIntoCell(7, kAddress, QStringLiteral("Anna.Berger@example.org"));
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].objectName, QStringLiteral("Dlg_AlertRecipientAlreadyExists"));
    EXPECT_EQ(user.asked[0].text, QStringLiteral("Empfänger-Adresse <Anna.Berger@example.org> existiert bereits (Zeile 1: "
                                                 "Anna Berger). Sind Sie sicher, dass Sie diese Adresse nochmals zufügen "
                                                 "wollen?"));
    EXPECT_NE(list.cell(7, kAddress), QStringLiteral("Anna.Berger@example.org"));

    user.answers = {0}; // "OK"
    // Accepting the duplicate stores it. Row 5 had failed, and its status is cleared with the
    // address, which turns its icon into the plain recipient picture.
    typeIntoCell(5, kAddress, QStringLiteral("anna.berger@example.org"));
    EXPECT_EQ(list.cell(5, kAddress), QStringLiteral("anna.berger@example.org"));
    EXPECT_EQ(list.status(5), QString()); // the failed status goes with the old address
    EXPECT_EQ(view->model()->data(view->model()->index(5, 0), Qt::DecorationRole).value<QIcon>().cacheKey(),
              pictures::ForRow(RowPicture::IconRecipient).cacheKey());

    // Name cells take no address check, yet still mark the document unsaved.
    typeIntoCell(2, kLastName, QStringLiteral("Dietz-Ober"));
    EXPECT_EQ(list.cell(2, kLastName), QStringLiteral("Dietz-Ober"));
    EXPECT_TRUE(window->document().unsavedChanges);
}

TEST_F(ListEditTest, EveryResetOfTheWindowAsksFirst)
{
    // The sample's statuses are 5 sent, 1 failed and 6 open, 12 in total, as the counts label
    // shows.
    const RecipientList& list = window->document().recipientList;
    ASSERT_TRUE(becomesActive(window));
    auto* counts = control<QLabel>(window, "ST_StatusCounts");
    EXPECT_EQ(counts->text(), QStringLiteral("5 gesendet · 1 fehlerhaft · 6 offen"));
    // The context menu is built on demand and owned by the unique_ptr. Its reset item is found by
    // object name.
    std::unique_ptr<QMenu> listMenu = window->recipientsTab().buildContextMenu();
    ASSERT_NE(listMenu, nullptr);
    QAction* listItem = listMenu->findChild<QAction*>(QStringLiteral("ResetAll"));
    ASSERT_NE(listItem, nullptr);
    EXPECT_EQ(listItem->text(), QStringLiteral("Alle zurücksetzen"));

    // The toolbar button next to "Senden", the menu item and the list's menu
    // item: "Abbrechen" keeps every mark.
    for (QAction* command : {control<QAction>(window, "ToolbarItem_Reset"), menuItem("MailMenuResetAllStatus"), listItem}) {
        SCOPED_TRACE(command->objectName().toStdString());
        user.answers = {1};
        // Counting questions before each trigger proves that every one of the three commands asks
        // exactly once.
        const size_t asked = user.asked.size();
        command->trigger();
        ASSERT_EQ(user.asked.size(), asked + 1);
        EXPECT_EQ(user.asked.back().text,
            QStringLiteral("Den Status aller 12 Empfänger zurücksetzen? 5 sind als gesendet markiert und würden beim "
                           "nächsten Senden erneut angeschrieben."));
        // After cancel, row 0 is still sent and row 5 still failed.
        EXPECT_EQ(list.status(0), kStatusSent);
        EXPECT_EQ(list.status(5), kStatusFailed);
    }

    user.answers = {0}; // "Zurücksetzen"
    control<QAction>(window, "ToolbarItem_Reset")->trigger();
    // After confirming, every row's status is empty, not only those that were sent or failed.
    for (int row = 0; row < list.rowCount(); ++row)
        EXPECT_EQ(list.status(row), QString()) << row;
    EXPECT_EQ(view->model()->data(view->model()->index(0, 0), Qt::DecorationRole).value<QIcon>().cacheKey(),
              pictures::ForRow(RowPicture::IconRecipient).cacheKey());
    // Row changes are counted once the event loop turns.
    EXPECT_TRUE(waitUntil([&] { return counts->text() == QStringLiteral("0 gesendet · 0 fehlerhaft · 12 offen"); }, 2000))
        << counts->text().toStdString();
}

// Clearing the send flag on row 0 drops the selected count from 11 to 10 and resets row 0's sent
// status.
TEST_F(ListEditTest, CheckBoxesCountersAndRemoval)
{
    auto* selected = control<QLabel>(window, "ST_UserSelected");
    QAbstractItemModel* model = view->model();
    EXPECT_TRUE(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    // The counter updates after the event loop turns, so the test polls it for up to 2000 ms.
    EXPECT_TRUE(waitUntil([&] { return selected->text() == QStringLiteral("10 ausgewählte(r) Empfänger"); }, 2000))
        << selected->text().toStdString();
    EXPECT_EQ(window->document().recipientList.status(0), QString()); // a changed flag resets "Sent"

    view->selectionModel()->select(model->index(3, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(control(window, "Push_Remove")->isEnabled());
    user.answers = {0}; // "Ja"
    // Backspace in the view removes the selected rows after the question is answered. The list and
    // the model both drop from 12 to 11 rows.
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(window->document().recipientList.rowCount(), 11);
    EXPECT_EQ(model->rowCount(), 11);
    EXPECT_EQ(control<QLabel>(window, "ST_UserCount")->text(), QStringLiteral("11 Benutzer in Liste"));

    // The failed recipient was row 5. Removing row 3 moved it up to row 4, which is the row that
    // must be selected.
    window->recipientsTab().Recipient_Select(-1); // the failed one
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 4);
}

TEST_F(ListEditTest, TheDetailRowEditsCompanyAndSecondDetailTextOfItsRecipient)
{
    RecipientList& list = window->document().recipientList;
    QAbstractItemModel* model = view->model();
    // The company and second detail text are set directly on row 2, so the detail row has values
    // to show when it opens.
    list.setCell(2, kCompany, QStringLiteral("Baumschule Dietz"));
    list.setCell(2, kDetailText, QStringLiteral("Stammkundin"));

    // The disclosure control sits left of the row's cells.
    const QRect cell = view->visualRect(model->index(2, kSendFlag));
    // The click lands half an indentation left of the send-flag cell, in the disclosure area of
    // row 2. It inserts a detail row at 3, so the model grows from 12 to 13 rows.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(cell.left() - view->indentation() / 2, cell.center().y()));
    ASSERT_EQ(model->rowCount(), 13);
    ASSERT_TRUE(list.isDetailRow(3));
    // The detail row shows the parent's company in the first-name column and its detail text in
    // the last-name column. It has no check box and no editable address.
    EXPECT_EQ(model->data(model->index(3, kFirstName)).toString(), QStringLiteral("Baumschule Dietz"));
    EXPECT_EQ(model->data(model->index(3, kLastName)).toString(), QStringLiteral("Stammkundin"));
    EXPECT_FALSE(model->flags(model->index(3, kSendFlag)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model->flags(model->index(3, kAddress)) & Qt::ItemIsEditable);

    typeIntoCell(3, kFirstName, QStringLiteral("Dietz & Söhne"));
    typeIntoCell(3, kLastName, QStringLiteral("seit 2019"));
    // Edits made in the detail row are written to the parent recipient in row 2, not to a row of
    // their own.
    EXPECT_EQ(list.cell(2, kCompany), QStringLiteral("Dietz & Söhne"));
    EXPECT_EQ(list.cell(2, kDetailText), QStringLiteral("seit 2019"));
    EXPECT_TRUE(window->document().unsavedChanges);

    // Left closes it from the detail row, Right opens it again with the edits.
    view->setCurrentIndex(model->index(3, kFirstName));
    // Left on the detail row closes it and moves the current index to its recipient at row 2.
    // Right then reopens it with the edited values.
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(model->rowCount(), 12);
    EXPECT_FALSE(list.isExpanded(2));
    EXPECT_EQ(view->currentIndex().row(), 2);
    QTest::keyClick(view, Qt::Key_Right);
    ASSERT_EQ(model->rowCount(), 13);
    EXPECT_EQ(model->data(model->index(3, kFirstName)).toString(), QStringLiteral("Dietz & Söhne"));
    EXPECT_EQ(model->data(model->index(3, kLastName)).toString(), QStringLiteral("seit 2019"));
}

// The view hears of a closed detail row after the list has let go of it; a
// selected detail row must not take the selection of the row below along.
TEST_F(ListEditTest, ClosingASelectedDetailRowKeepsTheSelectedRecipients)
{
    RecipientList& list = window->document().recipientList;
    QAbstractItemModel* model = view->model();
    // Opening row 2's detail puts the detail at row 3 and shifts the next recipient to row 4. The
    // selection covers rows 2 to 4.
    view->toggleDetailRow(2);
    ASSERT_TRUE(list.isDetailRow(3));
    view->selectionModel()->select(QItemSelection(model->index(2, 0), model->index(4, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Closing the detail leaves recipients 2 and 3 selected. The one at row 4 has moved up to row
    // 3 and stays selected, while the detail row's selection disappears with it.
    view->toggleDetailRow(2);
    EXPECT_EQ(list.selectedRowCount(), 2);
    EXPECT_TRUE(list.isSelected(2) && list.isSelected(3));
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 2);
}

TEST(NextEditCell, TabRunsThroughColumnsOneToTwentyFourRowByRow)
{
    // Ten rows and columns 1 to 24. Forward from (2,24) goes to (3,1), forward from (9,24) wraps
    // to (0,1), backward from (2,1) goes to (1,24), and backward from (0,1) stays at (0,1).
    const struct { EditCell from; bool forward; EditCell to; } cases[] = {
        {{2, 1}, true, {2, 2}},   {{2, 24}, true, {3, 1}}, {{9, 24}, true, {0, 1}},
        {{2, 5}, false, {2, 4}}, {{2, 1}, false, {1, 24}}, {{0, 1}, false, {0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextEditCell(c.from, 10, c.forward), c.to) << c.from.row << "," << c.from.column;
}

TEST_F(WindowTest, StartingWithoutFilesFollowsTheNewDocumentSetting)
{
    // With setting 0, a start without files opens no document and shows only the menu window. With
    // setting 1 it opens one untitled window.
    app->prefs().newDocumentAtStartup = 0;
    app->OpenDocuments({});
    EXPECT_TRUE(app->documentWindows().isEmpty());
    EXPECT_TRUE(menuWindowShown());

    app->prefs().newDocumentAtStartup = 1;
    app->OpenDocuments({});
    EXPECT_EQ(app->documentWindows().size(), 1);
    EXPECT_FALSE(menuWindowShown());
}

TEST_F(WindowTest, AWindowOpenedBehindAWarningGetsItsOwnMenuEntry)
{
    WidgetUserInteraction user;
    const QString good = writeSample(QStringLiteral("Rundbrief.brv"));
    QByteArray cut = readFile(good);
    cut.chop(3);
    writeFile(path(QStringLiteral("Kopie.brv")), cut);

    // The first window's activation is still pending when the warning about
    // the second file opens its modal loop.
    DocumentWindow* first = app->createDocument(good, false);
    ASSERT_NE(first, nullptr);
    clickModal(QStringLiteral("Dlg_AlertDamagedFile"), "PB_Ok");
    QPointer<DocumentWindow> second = app->createDocument(path(QStringLiteral("Kopie.brv")), false);
    ASSERT_NE(second, nullptr);
    // Each window has its own number, and WindowPtr and WindowMenuItem, keyed by those numbers,
    // point to the right window and file name.
    ASSERT_NE(first->MailWindowNumber, second->MailWindowNumber);
    EXPECT_EQ(app->WindowPtr.value(first->MailWindowNumber), first);
    ASSERT_EQ(app->WindowPtr.value(second->MailWindowNumber), second.data());
    EXPECT_EQ(app->WindowMenuItem.value(second->MailWindowNumber)->text(), QStringLiteral("Kopie.brv"));

    second->close();
    EXPECT_TRUE(waitUntil([&] { return second.isNull(); }));
    // After the second window closes, only the first window remains in the list.
    EXPECT_EQ(app->documentWindows(), QList<DocumentWindow*>{first}) << "the closed window is still counted";
}

TEST_F(WindowTest, AHundredThousandRecipientsOpenAsOneModelReset)
{
    const QString file = writeSample(QStringLiteral("Gross.brv"), 25, [](MailDocument& d) {
        // Rows are added from the sample's current count up to 100000, so the list ends with
        // exactly 100000 rows and row i holds address r<i>@example.org.
        d.recipientList.reserveRows(100000);
        for (int i = d.recipientList.rowCount(); i < 100000; ++i) {
            const int row = d.recipientList.appendRecipient();
            d.recipientList.setCell(row, kAddress, QStringLiteral("r%1@example.org").arg(i));
        }
    });
    DocumentWindow* w = app->createDocument(file, false);
    ASSERT_NE(w, nullptr);
    RecipientListView& view = w->recipientView();
    int resets = 0;
    // The counter is connected after opening, so it counts only resets caused by the row count,
    // scrolling and data reads below. It is expected to stay at 0.
    QObject::connect(view.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    EXPECT_EQ(view.model()->rowCount(), 100000);
    // Uniform row heights let the view skip measuring each of the 100000 rows.
    EXPECT_TRUE(view.uniformRowHeights());
    view.scrollToBottom();
    EXPECT_EQ(view.model()->data(view.model()->index(99999, kAddress)), QStringLiteral("r99999@example.org"));
    EXPECT_EQ(resets, 0);
}

// ---- closing ------------------------------------------------------------------------------------

class CloseTest : public WindowFixture {
protected:
    // Every close test starts from a new window whose subject has been typed, so it has unsaved
    // changes and closing asks about them.
    void SetUp() override
    {
        WindowFixture::SetUp();
        app->FileNew();
        window = app->documentWindows().first();
        QTest::keyClicks(window->findChild<QWidget*>(QStringLiteral("ED_Subject")), QStringLiteral("Einladung"));
    }
    WidgetUserInteraction user;
    // The QPointer becomes null once the closed window is deleted, which is what the waits poll
    // for.
    QPointer<DocumentWindow> window;
};

TEST_F(CloseTest, CancelKeepsTheWindowOpen)
{
    clickModal(QStringLiteral("Dlg_AlertSaveChanges"), "PB_Cancel");
    // Cancel in the save question makes close() return false and keeps the window and its changes.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->document().unsavedChanges) << "Abbrechen keeps the changes";
}

TEST_F(CloseTest, DontSaveClosesWithoutAFile)
{
    clickModal(QStringLiteral("Dlg_AlertSaveChanges"), "PB_DontSave");
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
    // Don't Save closes without writing anything, so the temporary directory holds no files.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // The menu window keeps the application alive.
    EXPECT_TRUE(waitUntil(&WindowFixture::menuWindowShown));
}

TEST_F(CloseTest, SaveAsksForAFileAndSavesThere)
{
    const QString file = path(QStringLiteral("Einladung.brv"));
    clickModal(QStringLiteral("Dlg_AlertSaveChanges"), "PB_Save");
    answerModal(QStringLiteral("Dlg_SaveFile"), [file](QWidget* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        // The save dialog suggests a file name ending in the typed subject. The handler then picks
        // the full path and accepts.
        EXPECT_TRUE(files->selectedFiles().value(0).endsWith(QStringLiteral("Einladung.brv")));
        files->selectFile(file);
        static_cast<QDialog*>(files)->accept(); // public through the base
    });
    EXPECT_TRUE(window->close());
    MailDocument saved;
    saved.filePath = file;
    // The file is read back with the storage loader to confirm the subject was written.
    ASSERT_TRUE(storage::loadDocument(saved).ok);
    EXPECT_EQ(saved.subject, QStringLiteral("Einladung"));
}

TEST_F(CloseTest, ACellStillBeingEditedIsSavedAndAskedAbout)
{
    // The flag is cleared so the only pending change is the one the open cell editor holds.
    window->document().unsavedChanges = false;
    RecipientListView& view = window->recipientView();
    const auto typeInCell = [&](const QString& address) {
        const QModelIndex cell = view.model()->index(0, kAddress);
        view.setCurrentIndex(cell);
        view.edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(view.indexWidget(cell));
        ASSERT_NE(editor, nullptr);
        editor->setText(address); // Ctrl+S or Ctrl+W leave the focus here
    };
    // A new document has no rows, so the appended recipient is row 0, the row typeInCell edits.
    window->document().recipientList.appendRecipient();

    window->document().filePath = path(QStringLiteral("Einladung.brv"));
    typeInCell(QStringLiteral("neu@example.org"));
    // Save commits the open editor's text before writing. The reloaded file holds the typed
    // address.
    ASSERT_TRUE(window->controller().save());
    MailDocument saved;
    saved.filePath = window->document().filePath;
    ASSERT_TRUE(storage::loadDocument(saved).ok);
    EXPECT_EQ(saved.recipientList.cell(0, kAddress), QStringLiteral("neu@example.org"));

    EXPECT_FALSE(window->document().unsavedChanges);
    typeInCell(QStringLiteral("anders@example.org"));
    // The second edit stays in the open editor, yet close still asks. Cancel then keeps the window
    // with the typed address in the list.
    clickModal(QStringLiteral("Dlg_AlertSaveChanges"), "PB_Cancel");
    EXPECT_FALSE(window->close()) << "closed without asking";
    EXPECT_EQ(window->document().recipientList.cell(0, kAddress), QStringLiteral("anders@example.org"));
}

TEST_F(CloseTest, SaveForALockedFileAsksForAnotherFile)
{
    const QString locked = path(QStringLiteral("Gesperrt.brv"));
    window->document().filePath = locked;
    ASSERT_TRUE(window->controller().save());
    // The file becomes read-only after the first save, so saving the changed subject must go to
    // another file.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner));
    const QByteArray before = readFile(locked);
    QTest::keyClicks(window->findChild<QWidget*>(QStringLiteral("ED_Subject")), QStringLiteral(" 2"));

    const QString copy = path(QStringLiteral("Kopie.brv"));
    clickModal(QStringLiteral("Dlg_AlertSaveChanges"), "PB_Save");
    answerModal(QStringLiteral("Dlg_SaveFile"), [copy](QWidget* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        files->selectFile(copy);
        static_cast<QDialog*>(files)->accept();
    });
    EXPECT_TRUE(window->close());
    // The locked file's bytes are unchanged, and the copy holds the new subject.
    EXPECT_EQ(readFile(locked), before);
    MailDocument saved;
    saved.filePath = copy;
    ASSERT_TRUE(storage::loadDocument(saved).ok);
    EXPECT_EQ(saved.subject, QStringLiteral("Einladung 2"));
}

TEST_F(CloseTest, QuittingNamesEachDocumentItAsksAbout)
{
    app->FileNew();
    QPointer<DocumentWindow> second = app->documentWindows().value(1);
    ASSERT_TRUE(second);
    // The second window is marked unsaved and brought to the front, yet the quit asks about the
    // first window before it.
    second->document().unsavedChanges = true;
    second->activateWindow(); // in front, but asked about second

    ScriptedUser user;
    user.answers = {1}; // "Abbrechen" stops the quit
    // Cancel on the first question stops the quit with both windows still open and no further
    // question.
    EXPECT_FALSE(app->FileQuit());
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].title, QStringLiteral("ohne Titel"));
    EXPECT_EQ(app->documentWindows().size(), 2);

    // Don't Save for both questions makes the quit go through. The questions name the windows in
    // order, and both windows are then deleted.
    user.answers = {2, 2}; // "Nicht sichern"
    EXPECT_TRUE(app->FileQuit());
    ASSERT_EQ(user.asked.size(), 3u);
    EXPECT_EQ(user.asked[1].title, QStringLiteral("ohne Titel"));
    EXPECT_EQ(user.asked[2].title, QStringLiteral("ohne Titel 1"));
    EXPECT_TRUE(waitUntil([&] { return window.isNull() && second.isNull(); }));
}

TEST_F(CloseTest, NoWindowSavesOverAFileOpenInAnother)
{
    const QString file = path(QStringLiteral("Einladung.brv"));
    window->document().filePath = file;
    ASSERT_TRUE(window->controller().save());
    const QByteArray before = readFile(file);
    app->FileNew();
    DocumentWindow* other = app->documentWindows().value(1);
    ASSERT_NE(other, nullptr);

    ScriptedUser user;
    // The "./" path names the same file as the other window's, which must be recognised despite
    // the different spelling.
    other->document().filePath = QDir(dir.path()).filePath(QStringLiteral("./Einladung.brv")); // as Save As names it
    // Saving is refused with a warning, and the file keeps the bytes the first window wrote.
    EXPECT_FALSE(other->controller().save());
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].objectName, QStringLiteral("Dlg_AlertFileOpenElsewhere"));
    EXPECT_EQ(readFile(file), before);
    EXPECT_TRUE(window->controller().save()) << "its own window still saves there";
}

TEST_F(CloseTest, AFailedSaveKeepsTheWindowAndItsChanges)
{
    // The directory "fehlt" does not exist, so the save fails, the error is shown, and close()
    // returns false with the changes and the path kept.
    window->document().filePath = path(QStringLiteral("fehlt/Einladung.brv"));
    clickModal(QStringLiteral("Dlg_AlertSaveChanges"), "PB_Save");
    clickModal(QStringLiteral("Dlg_AlertSaveError"), "PB_Ok");
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->document().unsavedChanges);
    EXPECT_EQ(window->document().filePath, path(QStringLiteral("fehlt/Einladung.brv")));
}

} // namespace
