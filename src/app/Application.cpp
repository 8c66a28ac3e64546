/*
 * Keeps the application-wide state: the shared menu bar, the recent-documents menu, every document
 * window and the Window menu entry of each. Documents are created by createDocument, which numbers
 * the window, adds its Window menu entry and records it in OpenedDoc; windowClosed undoes this
 * when the window signals closed. A bare menu window is shown whenever no document window is
 * visible. Menu commands are looked up by object name in the MenuBar and routed to the application
 * or to the active document window. Menu enabling is recomputed in UpdateMenus, usually through
 * scheduleMenuUpdate, which folds many requests into one pass of the event loop.
 */
#include "Application.h"

#include "ListFilesPanel.h"

#include "DocumentWindow.h"
#include "MenuBar.h"
#include "MessageTab.h"
#include "RecipientsTab.h"
#include "RecentDocumentsMenu.h"
#include "StatusPictures.h"
#include "platform/FailureGuard.h"
#include "platform/UserInteraction.h"
#include "storage/DocumentFile.h"
#include "storage/Preferences.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHostInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Set by the constructor and cleared by the destructor only while it still points to that object.
Application* g_instance = nullptr;

// Base display name of unsaved documents; only the first window, number 0, gets it without a
// number suffix.
const QString kUntitled = QStringLiteral("ohne Titel");
// Name filter shared by the open and save file dialogs.
const QString kFileFilter = QStringLiteral("Brevora Mailer document (*.brv)");

// The window that stays while no document is open: only the menu bar, so
// the application never vanishes; closing it quits.
class MenuWindow : public QMainWindow {
public:
    // The menu bar is a new one made by the shared MenuBar for this window; the blank widget only
    // gives the window a usable minimum width.
    explicit MenuWindow(Application& app) : m_app(app)
    {
        setObjectName(QStringLiteral("MenuWindow"));
        setWindowTitle(QStringLiteral("Brevora Mailer"));
        setWindowIcon(pictures::Application());
        setMenuBar(app.menus().createMenuBar(this));
        auto* blank = new QWidget(this);
        blank->setMinimumSize(420, 1);
        setCentralWidget(blank);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The close is refused here and FileQuit is posted to run once this event has returned;
        // FileQuit then closes the documents and quits, or leaves the window standing.
        event->ignore();
        QTimer::singleShot(0, &m_app, [app = &m_app] { app->FileQuit(); });
    }

private:
    Application& m_app;
};

// The window-handled commands and what they call on the active window.
struct WindowCommand {
    // Object name of the menu action in the MenuBar; connectCommands connects the action by this
    // name.
    const char* name;
    void (*run)(DocumentWindow&);
    /// Runs while a long operation over the rows does (closing cancels it);
    /// every other command is refused then.
    bool whileListBusy = false;
};
// Each entry is connected in connectCommands; only FileClose has whileListBusy set, so closing is
// the one command left while the rows are busy.
const WindowCommand kWindowCommands[] = {
    {"FileClose", [](DocumentWindow& w) { w.close(); }, true},
    {"FileSave", [](DocumentWindow& w) { guarded("[Dlg_Mail] FileSave (menu handler)", [&] { w.controller().save(); }); }},
    {"FileSaveas", [](DocumentWindow& w) {
         guarded("[Dlg_Mail] FileSaveAs (menu handler)", [&] { w.controller().saveAs(); });
     }},
    {"MailSend", [](DocumentWindow& w) { w.controller().sendOrCancel(); }},
    {"MailMenuTestMode", [](DocumentWindow& w) { w.MailMenuTestMode(); }},
    {"MailMenuResetAllStatus", [](DocumentWindow& w) { w.controller().askResetStatuses(); }},
    {"MailMenuSchedule", [](DocumentWindow& w) {
         guarded("[Dlg_Mail] MailMenuSchedule (menu handler)", [&] { w.controller().askSchedule(); });
     }},
    {"MailMenuPartialSending", [](DocumentWindow& w) {
         guarded("[Dlg_Mail] MailMenuPartialSending (menu handler)", [&] { w.controller().askPartialStart(); });
     }},
    {"MarkAsSentMenu", [](DocumentWindow& w) { w.Recipient_MarkAsSent(true); }},
    {"MarkAsUnsentMenu", [](DocumentWindow& w) { w.Recipient_MarkAsSent(false); }},
    {"SelectSentRecipientsMenu", [](DocumentWindow& w) { w.recipientsTab().Recipient_Select(1); }},
    {"SelectUnsentRecipientsMenu", [](DocumentWindow& w) { w.recipientsTab().Recipient_Select(0); }},
    {"SelectFailedRecipientsMenu", [](DocumentWindow& w) { w.recipientsTab().Recipient_Select(-1); }},
    {"ListNewRecipientMenu", [](DocumentWindow& w) { w.controller().addRecipient(); }},
    {"ListNewListMenu", [](DocumentWindow& w) { w.listFiles().ListNewListMenu(); }},
    {"ListNewListfromSelection", [](DocumentWindow& w) { w.listFiles().ListNewListfromSelection(); }},
    {"EditCut", [](DocumentWindow& w) { w.EditCut(); }},
    {"EditCopy", [](DocumentWindow& w) { w.EditCopy(); }},
    {"EditPaste", [](DocumentWindow& w) { w.EditPaste(); }},
    {"EditClear", [](DocumentWindow& w) { w.EditClear(); }},
    {"EditSelectAll", [](DocumentWindow& w) { w.EditSelectAll(); }},
    {"EditRenameTags", [](DocumentWindow& w) {
         guarded("[Dlg_Mail] EditRenameTags (menu handler)", [&] { w.controller().askTagNames(); });
     }},
};

// The tag items and the tag each inserts; TagsOpt1 to TagsOpt20 insert the
// document's own names.
struct TagCommand {
    const char* name;
    const char* tag;
};
const TagCommand kTagCommands[] = {
    {"TagsFullName", "Vollständiger Name"}, {"TagsFirstName", "Vorname"}, {"TagsSurname", "Nachname"},
    {"TagsCompany", "Firma"}, {"TagsEmailAddress", "E-Mail Adresse"}, {"TagsDateLongDate", "Langes Datum"},
    {"TagsDateShortDate", "Kurzes Datum"}, {"TagsDateAbbreviatedDate", "Abgekürztes Datum"},
    {"TagsDateLongTime", "Lange Zeit"}, {"TagsDateShortTime", "Kurze Zeit"}, {"TagsDateDayofWeek", "Tag der Woche"},
    {"TagsDateDay", "Tag"}, {"TagsDateMonth", "Monat"}, {"TagsDateYear", "Jahr"},
    {"TagsDateWeekofYear", "Woche des Jahres"}, {"TagsDateDayofyear", "Tag des Jahres"}, {"TagsDateHours", "Stunden"},
    {"TagsDateMinutes", "Minuten"}, {"TagsDateSeconds", "Sekunden"}, {"TagsDeliveryNumber", "Versandnummer"},
    {"TagsCurrentRecipientNumber", "Empfängernummer"}, {"TagsTotalRecipients", "Gesamtempfänger"},
};

} // namespace

// Null before the first Application is built and after it is destroyed.
Application* Application::instance()
{
    return g_instance;
}

// m_recent is built from *m_menus, so m_menus must already be initialised when m_recent is.
Application::Application(Preferences& prefs, QObject* parent)
    : QObject(parent),
      m_prefs(prefs),
      m_menus(std::make_unique<MenuBar>()),
      m_recent(std::make_unique<RecentDocumentsMenu>(*m_menus, prefs))
{
    g_instance = this;
    connect(m_recent.get(), &RecentDocumentsMenu::chosen, this, &Application::OpenRecentDocument);
    connectCommands();
    connect(m_menus.get(), &MenuBar::aboutToShowMenu, this, &Application::UpdateMenus);
    // Enabling depends on which window is active, so any focus change asks for a menu update.
    connect(qApp, &QApplication::focusChanged, this, &Application::scheduleMenuUpdate);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        Activated = state == Qt::ApplicationActive;
        if (Activated)
            scheduleMenuUpdate();
    });
    // Built after the commands are connected; its menu bar comes from the same MenuBar, whose
    // actions are already connected.
    m_menuWindow = std::make_unique<MenuWindow>(*this);
    UpdateMenus();
}

// m_windowsMade holds every window ever created; entries whose windows were already deleted read
// as null and are skipped. The menu window goes after the document windows.
Application::~Application()
{
    delete m_helpWindow.data();
    for (const QPointer<DocumentWindow>& w : m_windowsMade)
        delete w.data();
    m_menuWindow.reset();
    if (g_instance == this)
        g_instance = nullptr;
}

void Application::StartUp()
{
    // With -1 the first numbered window gets 0, which uses the fixed untitled entry, hidden until
    // that window exists.
    Window_Number = -1;
    m_menus->action(QStringLiteral("WindowMenuUntitled"))->setVisible(false);
    m_recent->rebuild();
    m_prefs.hostName = Prefs_GetHostName();
    UpdateMenus();
}

void Application::OpenDocuments(const QStringList& files)
{
    // Without files a new document is made only when the preference is exactly 1; the menu window
    // shows otherwise.
    if (files.isEmpty()) {
        if (m_prefs.newDocumentAtStartup == 1)
            FileNew();
        updateMenuWindow();
        return;
    }
    for (const QString& file : files)
        createDocument(QFileInfo(file).absoluteFilePath(), false);
    updateMenuWindow();
}

// A bare name gets ".local" appended, e.g. " mybox " gives "mybox.local"; a name with a dot stays
// as trimmed, and a blank name gives an empty string.
QString Application::HostNameWithDomain(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u'.'))
        return trimmed;
    return trimmed + QStringLiteral(".local");
}

QString Application::Prefs_GetHostName()
{
    return HostNameWithDomain(QHostInfo::localHostName());
}

// ---- documents and windows -----------------------------------------------------------

DocumentWindow* Application::createDocument(const QString& file, bool isNew)
{
    // A new document loads nothing; it gets the default size and an untitled name through
    // updateWindowMenu.
    if (isNew) {
        auto* window = new DocumentWindow(*this);
        m_windowsMade << window;
        MailDlg = window;
        setDocumentSize();
        updateWindowMenu(*window, QString());
        OpenedDoc << window;
        window->show();
        updateMenuWindow();
        return window;
    }
    // An already open file is raised instead, and null is returned as for an empty path.
    if (file.isEmpty() || isAlreadyOpen(file))
        return nullptr;
    auto* window = new DocumentWindow(*this);
    m_windowsMade << window;
    MailDlg = window;
    // On a failed load the window is deleted before it takes a window number, so Window_Number
    // stays unchanged and the m_windowsMade entry turns null.
    if (!window->loadDocument(file)) {
        MailDlg = nullptr;
        delete window;
        updateMenuWindow();
        return nullptr;
    }
    updateWindowMenu(*window, window->document().displayName);
    updateRecentItemsMenu(file);
    OpenedDoc << window;
    ++RefreshGeneration;
    window->show();
    updateMenuWindow();
    return window;
}

bool Application::isAlreadyOpen(const QString& file)
{
    DocumentWindow* w = windowShowing(file);
    if (!w)
        return false;
    w->raise();
    w->activateWindow();
    return true;
}

DocumentWindow* Application::windowShowing(const QString& file) const
{
    if (file.isEmpty())
        return nullptr;
    // Canonical paths make two spellings of the same file match; a path to no existing file
    // canonicalises to empty and matches nothing.
    const QString wanted = QFileInfo(file).canonicalFilePath();
    if (wanted.isEmpty())
        return nullptr;
    for (int i = 1; i < OpenedDoc.size(); ++i) {
        DocumentWindow* w = OpenedDoc[i];
        if (w && !w->document().filePath.isEmpty()
            && QFileInfo(w->document().filePath).canonicalFilePath() == wanted)
            return w;
    }
    return nullptr;
}

void Application::setDocumentDefaults()
{
    // Acts on MailDlg, the window createDocument has just made.
    if (!MailDlg)
        return;
    // Read in as if chosen in the pop-up; a new document with its default
    // list has no changes of its own yet.
    if (!m_prefs.defaultList.isEmpty())
        MailDlg->listFiles().chooseList(m_prefs.defaultList);
    MailDlg->document().unsavedChanges = false;
}

// Height by screen height h: h = 1080 falls in the 850 band, giving {640, round(1080 / 1.2)} =
// {640, 900}; h = 700 gives {minimumWidth, 583}; below 600 the designed size is kept.
QSize Application::NewWindowSize(int h, QSize designed, int minimumWidth)
{
    auto rounded = [](double v) { return int(std::lround(v)); };
    if (h >= 1500)
        return {640, rounded(h / 2.0)};
    if (h >= 1300)
        return {640, rounded(h / 1.6)};
    if (h >= 1200)
        return {640, rounded(h / 1.4)};
    if (h >= 850)
        return {640, rounded(h / 1.2)};
    if (h >= 600)
        return {minimumWidth, rounded(h / 1.2)};
    return designed;
}

void Application::setDocumentSize()
{
    if (!MailDlg)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const int available = screen->availableGeometry().width();
    // Height comes from the whole screen, while the width below is bounded by the available area.
    QSize size = NewWindowSize(screen->geometry().height(), MailDlg->size(), MailDlg->minimumSizeHint().width());
    // The window never starts narrower than its controls need, nor wider
    // than the screen.
    size.setWidth(std::min(std::max(size.width(), MailDlg->minimumSizeHint().width()), available));
    MailDlg->resize(size);
}

void Application::updateWindowMenu(DocumentWindow& window, const QString& title)
{
    // Every call takes a fresh number, even for a window numbered before; numbers of closed
    // windows are never reused, and both lists grow to hold index n.
    const int n = ++Window_Number;
    while (WindowMenuItem.size() <= n)
        WindowMenuItem << nullptr;
    while (WindowPtr.size() <= n)
        WindowPtr << nullptr;
    MailDocument& doc = window.document();
    // Only untitled documents are named here: number 0 gets the base name, number 2 gets the base
    // name plus " 2".
    if (title.isEmpty())
        doc.displayName = n == 0 ? kUntitled : kUntitled + u' ' + QString::number(n);
    const QString windowTitle = window.controller().windowTitle();
    QAction* entry = nullptr;
    if (n == 0) {
        entry = m_menus->action(QStringLiteral("WindowMenuUntitled"));
        entry->setVisible(true);
    } else {
        entry = m_menus->addWindowEntry(windowTitle);
        entry->setObjectName(QStringLiteral("WindowMenuItem%1").arg(n));
    }
    entry->setText(windowTitle);
    entry->setData(n);
    entry->setCheckable(true);
    // Only windows 0 to 9 get a Ctrl+digit shortcut.
    entry->setShortcut(n < 10 ? QKeySequence(QStringLiteral("Ctrl+%1").arg(n)) : QKeySequence());
    // The guarded pointer turns null once the window is deleted, so a later trigger or rename does
    // nothing.
    QPointer<DocumentWindow> target = &window;
    // Entry 0 is reused by later untitled windows, so the previous window's triggered connection
    // is removed first.
    entry->disconnect(this);
    connect(entry, &QAction::triggered, this, [target] {
        if (target) {
            target->raise();
            target->activateWindow();
        }
    });
    WindowMenuItem[n] = entry;
    WindowPtr[n] = &window;
    window.MailWindowNumber = n;
    window.setWindowTitle(windowTitle);
    // Connected with the entry as context, so the connection ends when a numbered entry is
    // deleted.
    connect(&window, &DocumentWindow::renamed, entry, [entry, target] {
        if (target)
            entry->setText(composeWindowTitle(target->document().displayName, false, target->document().runProgress));
    });
    connect(&window, &DocumentWindow::closed, this, [this, w = &window] { windowClosed(w); });
    connect(&window, &DocumentWindow::menusChanged, this, &Application::scheduleMenuUpdate);
    UpdateMenus();
}

void Application::updateRecentItemsMenu(const QString& file)
{
    // Failures in rebuilding the recent list are caught by guarded under this label.
    guarded("[Main] Interface_UpdateRecentItemMenu (method)", [&] { m_recent->updateRecentItemsMenu(file); });
    scheduleMenuUpdate();
}

int Application::RecentItem_Number() const
{
    return m_recent->RecentItem_Number();
}

void Application::OpenRecentDocument(const QString& file)
{
    guarded("[Main] RecentDocumentMenu (menu handler)", [&] {
        // Only an existing regular file is opened; anything else brings up the not-found notice.
        if (QFileInfo(file).isFile()) {
            createDocument(file, false);
            return;
        }
        UserInteraction::current().ask(Notice(QStringLiteral("Dlg_AlertFileNotFound"), QStringLiteral("Warnung"),
                                              QStringLiteral("Die Datei kann nicht gefunden werden.")));
    });
}

void Application::windowClosed(DocumentWindow* window)
{
    const int n = window->MailWindowNumber;
    // Entry 0 is hidden and disconnected so a later window can reuse it; other entries are
    // deleted. The number check guards against a window that never got an entry.
    if (n >= 0 && n < WindowMenuItem.size() && WindowMenuItem[n]) {
        if (n == 0) {
            WindowMenuItem[n]->setVisible(false);
            WindowMenuItem[n]->disconnect(this);
        } else {
            delete WindowMenuItem[n];
        }
        WindowMenuItem[n] = nullptr;
    }
    // Slots are nulled rather than removed, so the positions of the other windows in OpenedDoc
    // stay put.
    for (auto& slot : OpenedDoc)
        if (slot == window)
            slot = nullptr;
    // activeDocument loses its fallback until another window is created.
    MailDlg = nullptr;
    // A closing window activates no other by itself on every platform.
    QTimer::singleShot(0, this, [this] {
        // Deferred so the closed window has gone from view; documentWindows keeps only visible
        // windows, and the last one is the most recently opened.
        const QList<DocumentWindow*> open = documentWindows();
        if (!open.isEmpty()) {
            open.last()->raise();
            open.last()->activateWindow();
        }
        updateMenuWindow();
        UpdateMenus();
    });
}

// Opening order is kept; null slots of closed windows and hidden windows are left out.
QList<DocumentWindow*> Application::documentWindows() const
{
    QList<DocumentWindow*> open;
    for (const auto& w : OpenedDoc)
        if (w && w->isVisible())
            open << w;
    return open;
}

void Application::updateMenuWindow()
{
    // While a quit round runs the menu window is left alone, so it does not show between two
    // closings.
    if (m_quit.isQuitting())
        return;
    if (documentWindows().isEmpty())
        m_menuWindow->show();
    else
        m_menuWindow->hide();
}

// ---- dialogs ---------------------------------------------------------------------------

int Application::ShowDialog(QDialog* dialog, QWidget* window, bool modal)
{
    // The dialog is centred on the window's frame: a frame at left 100 with width 800 and a dialog
    // 400 wide puts the dialog at x = 100 + 400 - 200 = 300.
    if (window) {
        dialog->adjustSize();
        const QRect w = window->frameGeometry();
        dialog->move(w.left() + w.width() / 2 - dialog->width() / 2, w.top() + w.height() / 2 - dialog->height() / 2);
    }
    // A non-modal dialog is only shown and 0 is returned at once; a modal one returns the exec
    // result and gives focus back to the window.
    if (!modal) {
        dialog->show();
        return 0;
    }
    const int result = dialog->exec();
    if (window)
        window->activateWindow();
    return result;
}

void Application::ShowAlert(const QString& message, QWidget* window)
{
    QMessageBox box(window);
    // The object names let the box and its button be found by name.
    box.setObjectName(QStringLiteral("Dlg_AlertSmall"));
    box.setWindowTitle(QStringLiteral("Brevora Mailer"));
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("PB_Ok"));
    box.setDefaultButton(ok);
    ShowDialog(&box, window, true);
}

QString Application::AskSaveFile(QWidget* window, const QString& name)
{
    QFileDialog dialog(window, QStringLiteral("Sichern unter ..."));
    dialog.setObjectName(QStringLiteral("Dlg_SaveFile"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(kFileFilter);
    dialog.setDefaultSuffix(QStringLiteral("brv"));
    // The file name is suggested as the document name plus the document extension.
    dialog.selectFile(name + QString::fromLatin1(storage::kDocumentExtension));
    // Cancelling, or accepting with no file chosen, returns an empty string.
    if (ShowDialog(&dialog, window, true) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

// ---- commands ----------------------------------------------------------------------------

void Application::connectCommands()
{
    // Looks each action up by its object name in the MenuBar and connects it with this object as
    // context.
    auto on = [this](const char* name, auto handler) {
        connect(m_menus->action(QString::fromLatin1(name)), &QAction::triggered, this, handler);
    };
    on("FileNew", [this] { FileNew(); });
    on("FileOpen", [this] { FileOpen(); });
    on("FileQuit", [this] { FileQuit(); });
    on("AppleAboutMenu", [this] { AppleAboutMenu(); });
    on("HelpAppMenu", [this] { HelpAppMenu(); });
    on("HelpHomePageMenu", [] { QDesktopServices::openUrl(QUrl(QStringLiteral(BREVORA_HOMEPAGE_URL))); });
    on("HelpSupportMenu", [] { QDesktopServices::openUrl(QUrl(QStringLiteral(BREVORA_SUPPORT_URL))); });
    for (const TagCommand& command : kTagCommands) {
        const QString tag = QString::fromUtf8(command.tag);
        // With no active document the tag item does nothing.
        on(command.name, [this, tag] {
            if (DocumentWindow* w = activeDocument())
                w->messageTab().insertTag(tag);
        });
    }
    for (int i = 1; i <= 20; ++i) {
        // i runs from 1 to 20 and indexes optionalTagNames directly, so that array must reach
        // index 20.
        connect(m_menus->action(QStringLiteral("TagsOpt%1").arg(i)), &QAction::triggered, this, [this, i] {
            if (DocumentWindow* w = activeDocument())
                w->messageTab().insertTag(w->document().optionalTagNames[size_t(i)]);
        });
    }
    for (const WindowCommand& command : kWindowCommands) {
        const auto run = command.run;
        const bool whileListBusy = command.whileListBusy;
        // The menu update is scheduled after every command, including one that was refused or
        // found no window.
        on(command.name, [this, run, whileListBusy] {
            // Handlers re-check: a shortcut may fire between two enablings.
            if (DocumentWindow* w = activeDocument(); w && (whileListBusy || !w->refusedWhileListBusy()))
                run(*w);
            scheduleMenuUpdate();
        });
    }
}

DocumentWindow* Application::activeDocument() const
{
    // When the active window is no document window, such as a dialog or the menu window, the
    // window last created or loaded is used; that fallback is null after any window closes.
    if (auto* w = qobject_cast<DocumentWindow*>(QApplication::activeWindow()))
        return w;
    return MailDlg;
}

void Application::FileNew()
{
    guarded("[Main] FileNew (menu handler)", [&] {
        // Defaults go on after creation because setDocumentDefaults works on MailDlg, which
        // createDocument has just set.
        createDocument(QString(), true);
        setDocumentDefaults();
    });
}

void Application::FileOpen()
{
    // The parent may be null when no document exists; the dialog is then not centred.
    QFileDialog dialog(activeDocument(), QStringLiteral("Öffnen ..."));
    dialog.setObjectName(QStringLiteral("Dlg_OpenFile"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(kFileFilter);
    if (ShowDialog(&dialog, activeDocument(), true) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    createDocument(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath(), false);
}

bool Application::FileQuit()
{
    QList<QuitRound::CloseRequest> windows;
    for (DocumentWindow* w : documentWindows())
        windows << [w = QPointer<DocumentWindow>(w)] { return !w || w->close(); };
    // If the round does not succeed, the application stays and the menu window returns should no
    // document be visible.
    if (!m_quit.closeInTurn(windows)) {
        updateMenuWindow();
        return false;
    }
    m_menuWindow->hide();
    QCoreApplication::quit();
    return true;
}

QString Application::HelpFile()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    // The first candidate that exists wins; an empty string means none was found.
    for (const QString& file : {programDir.filePath(QStringLiteral("Doc./Benutzerhandbuch.rtfd")),
             QDir::cleanPath(programDir.filePath(QStringLiteral(BREVORA_INSTALLED_README))),
             QStringLiteral(BREVORA_SOURCE_README)})
        if (QFileInfo::exists(file))
            return file;
    return {};
}

void Application::HelpAppMenu()
{
    guarded("[Main] HelpAppMenu (menu handler)", [&] {
        const QString file = HelpFile();
        if (file.isEmpty()) {
            ShowAlert(QStringLiteral("Die Hilfe ist nicht installiert."), activeDocument());
            return;
        }
        // Anything but Markdown is handed to the system's handler for that file type.
        if (!file.endsWith(QStringLiteral(".md"))) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
            return;
        }
        // The README in a small window of its own: no viewer for Markdown
        // need be installed.
        if (!m_helpWindow) {
            m_helpWindow = new QDialog(activeDocument(), Qt::Window);
            m_helpWindow->setObjectName(QStringLiteral("Dlg_Help"));
            m_helpWindow->setAttribute(Qt::WA_DeleteOnClose);
            m_helpWindow->setWindowTitle(QStringLiteral("Brevora Mailer Hilfe"));
            auto* text = new QTextBrowser(m_helpWindow);
            text->setObjectName(QStringLiteral("ED_Help"));
            text->setOpenExternalLinks(true);
            // The search path lets relative images and links in the README resolve next to the
            // file.
            text->setSearchPaths({QFileInfo(file).absolutePath()});
            QFile readme(file);
            // If the file cannot be read the window still opens, empty.
            if (readme.open(QIODevice::ReadOnly))
                text->setMarkdown(QString::fromUtf8(readme.readAll()));
            auto* layout = new QVBoxLayout(m_helpWindow);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(text);
            m_helpWindow->resize(720, 640);
        }
        m_helpWindow->show();
        m_helpWindow->raise();
        m_helpWindow->activateWindow();
    });
}

void Application::AppleAboutMenu()
{
    QDialog about(activeDocument());
    about.setObjectName(QStringLiteral("Dlg_About"));
    about.setWindowTitle(QStringLiteral("Über Brevora Mailer"));
    auto* layout = new QVBoxLayout(&about);
    auto* icon = new QLabel(&about);
    icon->setPixmap(pictures::Application().pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(QStringLiteral("<b>Brevora Mailer</b>"), &about);
    name->setAlignment(Qt::AlignCenter);
    // The version label shows the text held in the preferences.
    auto* version = new QLabel(m_prefs.appVersion, &about);
    version->setAlignment(Qt::AlignCenter);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("PB_Ok"));
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(buttons);
    ShowDialog(&about, activeDocument(), true);
}

// ---- menu enabling ------------------------------------------------------------------------

void Application::scheduleMenuUpdate()
{
    // Many requests within one turn of the event loop cause a single UpdateMenus.
    if (m_menuUpdatePending)
        return;
    m_menuUpdatePending = true;
    QTimer::singleShot(0, this, [this] {
        m_menuUpdatePending = false;
        UpdateMenus();
    });
}

void Application::UpdateMenus()
{
    guarded("[Main] EnableMenuItems (event)", [&] {
        // Everything starts disabled; the application and the active window
        // enable what they handle.
        static const QStringList kAlwaysOn = {
            QStringLiteral("FileMenu"), QStringLiteral("EditMenu"), QStringLiteral("FormatMenu"),
            QStringLiteral("ListMenu"), QStringLiteral("MailMenu"), QStringLiteral("WindowMenu"),
            QStringLiteral("HelpMenu"), QStringLiteral("AppleAboutMenu"), QStringLiteral("FileNew"),
            QStringLiteral("FileOpen"), QStringLiteral("FileMenuRecentDocuments"), QStringLiteral("FileQuit"),
            QStringLiteral("HelpAppMenu"), QStringLiteral("ListMarkMenu"), QStringLiteral("ListSelectMenu"),
        };
        for (auto it = m_menus->actions().cbegin(); it != m_menus->actions().cend(); ++it) {
            // Window entries are never disabled here; only their check marks are set below.
            if (it.key().startsWith(QStringLiteral("WindowMenu")))
                continue;
            it.value()->setEnabled(kAlwaysOn.contains(it.key()));
        }
        // The link items are enabled only when their addresses were given at build time.
        m_menus->action(QStringLiteral("HelpHomePageMenu"))->setEnabled(!QStringLiteral(BREVORA_HOMEPAGE_URL).isEmpty());
        m_menus->action(QStringLiteral("HelpSupportMenu"))->setEnabled(!QStringLiteral(BREVORA_SUPPORT_URL).isEmpty());
        m_recent->enableItems();

        DocumentWindow* active = activeDocument();
        // Only the entry whose window is the active document gets the check mark.
        for (int n = 0; n < WindowMenuItem.size(); ++n)
            if (WindowMenuItem[n])
                WindowMenuItem[n]->setChecked(WindowPtr.value(n) && WindowPtr[n] == active);
        // The active window enables its own items only while it is visible.
        if (active && active->isVisible())
            active->EnableMenuItems(*m_menus);
    });
}
