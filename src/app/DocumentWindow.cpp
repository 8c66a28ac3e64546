/*
 * Builds the window around one MailDocument, its MailSender and its DocumentController, and draws
 * what the controller and the sender report. The constructor builds the tabs, toolbar and status
 * area, connects the document, sender and controller signals, then reads the document and enables
 * the controls. While a run is on, status and progress changes are gathered by a ThrottledCall and
 * drawn at most every 100 ms; while idle they are drawn at once. Menu enabling comes from the
 * controller's state for the current tab and focused field. The DocumentHost methods let the
 * controller commit edits, store the layout, switch tabs and ask the user through window-modal
 * dialogs.
 */
#include "DocumentWindow.h"

#include "Application.h"
#include "DocumentToolbar.h"
#include "ListFilesPanel.h"
#include "LogTab.h"
#include "MenuBar.h"
#include "MessageTab.h"
#include "PartialSendingDialog.h"
#include "PreviewTab.h"
#include "RecipientListView.h"
#include "RecipientsTab.h"
#include "RenameTagsDialog.h"
#include "ScheduleDialog.h"
#include "SettingsTab.h"
#include "StatusArea.h"
#include "StatusPictures.h"
#include "ThrottledCall.h"
#include "UnsentMessagesDialog.h"
#include "WidgetHelpers.h"
#include "platform/FailureGuard.h"
#include "platform/UserInteraction.h"
#include "storage/Preferences.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

using namespace recipients;

namespace {

// How often the run's display catches up at most while a run is on.
constexpr int kRunRefreshMs = 100;
// The background of a field the document check refused.
const char* kMarkedStyle = "background-color: rgb(254, 243, 237);";

} // namespace

// The initialisers run in the header's order of declaration, m_doc, m_sender, then m_controller,
// and each takes the one before it by reference, so that order must hold.
DocumentWindow::DocumentWindow(Application& app, QWidget* parent)
    : QMainWindow(parent),
      m_app(app),
      m_doc(new MailDocument(this)),
      m_sender(new engine::MailSender(*m_doc, app.prefs(), this)),
      m_controller(new DocumentController(*m_doc, *m_sender, app.prefs(), this))
{
    guarded("[Dlg_Mail] Open (event)", [&] {
        setObjectName(QStringLiteral("Dlg_Mail"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowIcon(pictures::Application());
        setMenuBar(app.menus().createMenuBar(this));
        // F10 opens the first menu, as Linux desktops do; the arrow keys go on.
        connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this, [this] {
            // Without this check, constFirst on a menu bar with no menus would read from an empty
            // list.
            if (!menuBar()->actions().isEmpty())
                menuBar()->setActiveAction(menuBar()->actions().constFirst());
        });
        // The controller calls back into this window through the DocumentHost methods below.
        m_controller->setHost(this);

        m_tabs = named(new QTabWidget(this), "TabPanel1");
        m_messageTab = new MessageTab(*m_doc, *m_sender, app);
        m_recipientsTab = new RecipientsTab(*m_doc, *m_sender, app);
        m_settingsTab = new SettingsTab(*m_doc, *m_sender);
        m_previewTab = new PreviewTab;
        m_logTab = new LogTab(*m_doc, *m_sender);
        // The tab order fixes the indices 0 to 4 (Nachricht, Empfänger, Einstellungen, Vorschau,
        // Sendung); TabPanel1_Change, EditSelectAll and showTab rely on these numbers.
        m_tabs->addTab(m_messageTab, QStringLiteral("Nachricht"));
        m_tabs->addTab(m_recipientsTab, QStringLiteral("Empfänger"));
        m_tabs->addTab(m_settingsTab, QStringLiteral("Einstellungen"));
        m_tabs->addTab(m_previewTab, QStringLiteral("Vorschau"));
        m_tabs->addTab(m_logTab, QStringLiteral("Sendung"));
        setCentralWidget(m_tabs);
        m_toolbar = new DocumentToolbar(*m_controller, *m_sender, this);
        addToolBar(m_toolbar);
        m_statusArea = new StatusArea(*m_controller, *m_sender, this);
        setStatusBar(m_statusArea);
        setMinimumSize(760, 560);
        // The recipients tab must exist by now, because the controller is given its list-files
        // link.
        m_controller->setListLink(&m_recipientsTab->listFiles().link());
        connect(m_controller, &DocumentController::titleChanged, this, &DocumentWindow::showTitle);
        connect(m_controller, &DocumentController::runStarted, this, &DocumentWindow::runStarted);
        // After a save, the recent-items menu gets the file and the Window-menu entry and menus
        // are told to follow.
        connect(m_controller, &DocumentController::saved, this, [this](const QString& file) {
            m_app.updateRecentItemsMenu(file);
            Q_EMIT renamed();
            Q_EMIT menusChanged();
        });

        connect(m_tabs, &QTabWidget::currentChanged, this, &DocumentWindow::TabPanel1_Change);
        // The destructor cuts this connection again before the children go.
        connect(qApp, &QApplication::focusChanged, m_messageTab, &MessageTab::enableConditional);
        // Only the test-mode box changes the title, which shows the test mode.
        connect(m_settingsTab, &SettingsTab::edited, this, [this](const QString& name) {
            if (name == u"CK_TestMode")
                showTitle();
        });
        connect(m_recipientsTab, &RecipientsTab::addRequested, m_controller, &DocumentController::addRecipient);
        connect(m_recipientsTab, &RecipientsTab::resetRequested, m_controller, &DocumentController::askResetStatuses);
        connect(m_recipientsTab, &RecipientsTab::markRequested, m_controller, &DocumentController::markSelected);
        // The list is selected again only when the controller reports that the recipients were
        // removed.
        connect(m_recipientsTab, &RecipientsTab::removeAllRequested, this, [this] {
            if (m_controller->askRemoveAllRecipients())
                m_recipientsTab->view().selectFromList();
        });
        // While a run is on, its display (progress, title, status line,
        // counters, menus) catches up a few times a second instead of
        // after every message.
        m_runDisplay = new ThrottledCall(kRunRefreshMs, [this] {
            showRun();
            showStatus();
            m_recipientsTab->showCounters();
            Q_EMIT menusChanged();
        }, this);
        // While idle, a status change is drawn at once; during a run it only asks the throttled
        // display.
        connect(m_doc, &MailDocument::statusChanged, this, [this] {
            if (isSending())
                m_runDisplay->request();
            else
                showStatus();
        });
        // Document edits while idle only change the menu enabling; during a run they join the
        // throttled display.
        connect(m_doc, &MailDocument::changed, this, [this] {
            if (isSending()) {
                m_runDisplay->request();
                return;
            }
            Q_EMIT menusChanged();
        });
        connect(&m_recipientsTab->view(), &RecipientListView::listSelectionChanged, this, [this] {
            m_recipientsTab->enableRemove();
            Q_EMIT menusChanged();
        });
        // Progress reaches the screen only through the throttled display, never one call per
        // message.
        connect(m_sender, &engine::MailSender::progressChanged, m_runDisplay, &ThrottledCall::request);
        connect(m_sender, &engine::MailSender::runEnded, this, &DocumentWindow::runEnded);
        connect(m_sender, &engine::MailSender::unsentQuestionOpened, this, &DocumentWindow::showUnsentQuestion);

        // The default character set is in the document before readDocument, so the fields show it.
        m_doc->characterSet = app.prefs().defaultCharacterSet;
        m_doc->recipientList.DisplayNoListSelectedAlert = true;
        // The window starts with every field read and the controls enabled, as an idle document.
        readDocument();
        enableControls(true);
    });
}

void DocumentWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Window managers (and Wayland's focus rules) may not activate a new
    // window; its activation routine then runs once after it is first shown.
    // Where the window was activated meanwhile, that has been done already.
    if (!m_activatedOnce)
        QTimer::singleShot(0, this, [this] {
            if (!m_activatedOnce)
                guarded("[Dlg_Mail] Activate (event)", [&] { Activate(); });
        });
}

DocumentWindow::~DocumentWindow()
{
    // QWidget's destructor hides the window, which moves the focus after the
    // sender the message tab asks is gone: the tab must not hear of that.
    disconnect(qApp, &QApplication::focusChanged, m_messageTab, nullptr);
}

RecipientListView& DocumentWindow::recipientView()
{
    return m_recipientsTab->view();
}

ListFilesPanel& DocumentWindow::listFiles()
{
    return m_recipientsTab->listFiles();
}

bool DocumentWindow::isSending() const
{
    return m_sender->isSending();
}

// ---- reading the document ---------------------------------------------------------------

void DocumentWindow::readDocument()
{
    m_messageTab->readDocument();
    m_settingsTab->readDocument();
    m_recipientsTab->view().listModel().setOptionalFieldNames(m_doc->optionalTagNames);
    m_recipientsTab->showCounters();
    showStatus();
    showTitle();
    showRun();
    m_logTab->syncLog();
    m_tabs->setCurrentIndex(m_doc->currentTab);
}

void DocumentWindow::showTitle()
{
    setWindowTitle(m_controller->windowTitle());
    setWindowFilePath(m_doc->filePath);
}

// The marks are drawn along with the status, so a refused check shows in both.
void DocumentWindow::showStatus()
{
    m_statusArea->showStatus(*m_doc);
    showMarks();
}

void DocumentWindow::showMarks()
{
    // The status line changes with every message of a run; the marks
    // change only with a refused document check.
    if (m_doc->markedControls == m_shownMarks)
        return;
    m_shownMarks = m_doc->markedControls;
    // Every named descendant widget is visited; a field counts as marked now when its style sheet
    // is not empty. Example: markedControls {"ED_From"} gives ED_From the marked background and
    // clears any other field that had one.
    for (QWidget* field : findChildren<QWidget*>()) {
        if (field->objectName().isEmpty())
            continue;
        const bool marked = m_doc->markedControls.contains(field->objectName());
        const bool shown = !field->styleSheet().isEmpty();
        if (marked != shown)
            field->setStyleSheet(marked ? QString::fromLatin1(kMarkedStyle) : QString());
    }
}

// The toolbar's Send/Cancel state and the title both follow isSending.
void DocumentWindow::showRun()
{
    m_statusArea->showRun();
    m_toolbar->showRunState(isSending());
    showTitle();
}

// ---- enabling ---------------------------------------------------------------------------------

void DocumentWindow::enableControls(bool enable)
{
    guarded("[Dlg_Mail] EnableControl (method)", [&] {
        for (const QList<QWidget*>& controls :
             {m_messageTab->runControls(), m_recipientsTab->runControls(), m_settingsTab->runControls()})
            for (QWidget* control : controls)
                control->setEnabled(enable);
        m_previewTab->enablePreview(enable);
        m_recipientsTab->disableRemove();
        m_toolbar->enableItems(enable);
        m_messageTab->enableConditional();
        // Re-enabling recomputes the rule controls from the settings instead of enabling them all.
        if (enable)
            m_settingsTab->updateRuleControls();
        else
            m_settingsTab->disableRuleControls();
    });
}

// The controller judges the commands from the current tab, cast to DocumentTab, and the kind of
// field with the focus.
CommandStates DocumentWindow::enabledNow() const
{
    return enabledCommands(m_controller->state(DocumentTab(m_tabs->currentIndex()), focusedField()));
}

// None when no text field of this window has the focus; a field the message tab takes tags into
// gives its own target; any other text field gives OtherText.
FocusedField DocumentWindow::focusedField() const
{
    QWidget* focus = focusedTextField();
    if (!focus)
        return FocusedField::None;
    const FocusedField tagTarget = m_messageTab->tagTarget(focus);
    return tagTarget == FocusedField::None ? FocusedField::OtherText : tagTarget;
}

// The menu bar's items are shared by every window, so each activation writes every item this
// window cares about.
void DocumentWindow::EnableMenuItems(MenuBar& menus)
{
    guarded("[Dlg_Mail] EnableMenuItems (event)", [&] {
        const CommandStates on = enabledNow();
        auto enable = [&](const char* name, bool enabled) {
            menus.action(QString::fromLatin1(name))->setEnabled(enabled);
        };

        QAction* send = menus.action(QStringLiteral("MailSend"));
        // While sendCancels holds, MailSend reads "Abbrechen" and answers Ctrl+. and Escape;
        // otherwise it reads "Senden" and answers Ctrl+K.
        send->setText(on.sendCancels ? QStringLiteral("Abbrechen") : QStringLiteral("Senden"));
        send->setShortcuts(on.sendCancels
                               ? QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+.")), QKeySequence(Qt::Key_Escape)}
                               : QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+K"))});
        // MailSend, FileClose and FileSaveas stay enabled in every state.
        enable("MailSend", true);
        enable("FileClose", true);
        enable("FileSaveas", true);
        enable("FileSave", on.save);
        enable("EditSelectAll", on.selectAll);
        enable("EditClear", on.clear);
        enable("MailMenuResetAllStatus", on.resetStatuses);
        enable("MailMenuTestMode", on.testMode);
        enable("MailMenuSchedule", on.schedule);
        enable("MailMenuPartialSending", on.partialSending);
        menus.action(QStringLiteral("MailMenuTestMode"))->setChecked(on.testModeChecked);

        enable("ListNewRecipientMenu", on.newRecipient);
        enable("ListNewListMenu", on.newList);
        enable("ListNewListfromSelection", on.newListFromSelection);
        enable("MarkAsSentMenu", on.markRows);
        enable("MarkAsUnsentMenu", on.markRows);
        enable("SelectSentRecipientsMenu", on.selectByStatus);
        enable("SelectUnsentRecipientsMenu", on.selectByStatus);
        enable("SelectFailedRecipientsMenu", on.selectByStatus);

        // The date items stay on.
        for (QAction* item : menus.menu(QStringLiteral("EditMenuTags"))->actions())
            if (!item->isSeparator() && item->objectName() != u"TagsDate")
                item->setEnabled(on.insertTags);
        enable("EditMenuTags", true);
        enable("TagsDate", true);
        for (QAction* item : menus.menu(QStringLiteral("TagsDate"))->actions())
            item->setEnabled(true);
        enable("EditRenameTags", on.renameTags);

        enable("EditCut", on.editText);
        enable("EditCopy", on.editText);
        enable("EditPaste", on.editText);
    });
}

// ---- activation, tabs ------------------------------------------------------------------------

void DocumentWindow::changeEvent(QEvent* event)
{
    // ActivationChange comes when the window gains and when it loses activation; only gaining it
    // runs Activate.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        guarded("[Dlg_Mail] Activate (event)", [&] { Activate(); });
}

// Activate makes this window the application's MailDlg and shows its document's state in the
// shared menus and controls.
void DocumentWindow::Activate()
{
    const bool first = !m_activatedOnce;
    m_activatedOnce = true;
    m_app.MailDlg = this;
    // The flag tells the controller whether the application's generation is newer. Example:
    // applied 3 and application 4 passes true; the applied generation becomes 4 whether or not the
    // refresh runs.
    if (m_controller->takeRefresh(AppliedRefreshGeneration < m_app.RefreshGeneration))
        refresh();
    // A refresh skipped while sending is dropped, not kept for later.
    AppliedRefreshGeneration = m_app.RefreshGeneration;
    // The tag menu items are shared by every window, and each document has
    // tag names of its own.
    showTagNames();
    // During a run the controls stay as runStarted left them.
    if (!isSending())
        enableControls(true);
    showRun();
    m_recipientsTab->enableRemove();
    // Another window, or the file manager, may have added or removed a list
    // since the window read the folder.
    if (!first)
        m_recipientsTab->listFiles().link().rereadLists();
    // The menus are updated last, after every state above has been shown.
    m_app.UpdateMenus();
}

void DocumentWindow::refresh()
{
    // The tag names and the popup are rebuilt before the texts are read again.
    showTagNames();
    m_messageTab->buildPopupTags(true);
    RecipientListView& list = m_recipientsTab->view();
    // The default widths go first, then the document's own widths are applied over them when it
    // has any.
    list.applyColumnWidths(RecipientListView::DefaultColumnWidths());
    if (!m_doc->columnWidths.isEmpty())
        list.applyColumnWidths(m_doc->columnWidths);
    m_messageTab->readDocument();
    m_settingsTab->readDocument();
    m_statusArea->showFileStatus(m_doc->fileLocked);
}

void DocumentWindow::TabPanel1_Change(int tab)
{
    // The tab is stored in the document, so readDocument and showFailedCheck can return to it.
    m_doc->currentTab = tab;
    // The SMTP host gets the focus only while idle, since a run disables the settings controls.
    if (tab == 2 && !isSending())
        m_settingsTab->focusSmtpHost();
    else if (tab == 3)
        m_previewTab->focusPreview();
    Q_EMIT menusChanged();
}

// ---- sending ---------------------------------------------------------------------------------

bool DocumentWindow::refusedWhileListBusy() const
{
    return m_doc->recipientList.refusedWhileBusy();
}

void DocumentWindow::runStarted()
{
    // The controls are disabled before the run is drawn, so the menus sent at the end see the run
    // state.
    enableControls(false);
    showRun();
    m_logTab->syncLog();
    Q_EMIT menusChanged();
}

void DocumentWindow::runEnded()
{
    showRun();
    showStatus();
    m_recipientsTab->showCounters();
    m_logTab->syncLog();
    // A closing window still shows the final state but neither re-enables controls nor shows a
    // failed check.
    if (m_closing)
        return;
    enableControls(true);
    // A run that failed to start left a refused document check to show.
    if (m_sender->RunFailedToStart)
        showFailedCheck();
    Q_EMIT menusChanged();
}

void DocumentWindow::showFailedCheck()
{
    // The check names the tab and field to look at.
    m_tabs->setCurrentIndex(m_doc->currentTab);
    // focusedControl is an object name; when no child has it, only the tab and the status are
    // shown.
    if (QWidget* field = findChild<QWidget*>(m_doc->focusedControl)) {
        field->setFocus();
        // Only ED_From has its text selected, as a line edit, so it can be typed over.
        if (auto* line = qobject_cast<QLineEdit*>(field); line && m_doc->focusedControl == u"ED_From")
            line->selectAll();
    }
    showStatus();
}

void DocumentWindow::showUnsentQuestion(engine::ResumeQuestion* question)
{
    guarded("[Dlg_Mail] UnsentQuestion (event)", [&] {
        // The finished run has already put the caption back to "Senden".
        showRun();
        // The closed connection is made before the dialog opens, so the display follows however
        // the question ends.
        connect(question, &engine::ResumeQuestion::closed, this, [this] {
            showRun();
            Q_EMIT menusChanged();
        });
        auto* dialog = new UnsentMessagesDialog(*question, this);
        // Window-modal and not exec(): the countdown and every other run go
        // on while the question waits.
        dialog->setWindowModality(Qt::WindowModal);
        m_app.ShowDialog(dialog, this, false);
    });
}

// ---- commands ----------------------------------------------------------------------------------

void DocumentWindow::MailMenuTestMode()
{
    // The controller changes the document's test mode.
    m_controller->toggleTestMode();
    // The hidden testMode box shows the document's test mode.
    m_settingsTab->readDocument();
}

void DocumentWindow::Recipient_MarkAsSent(bool sent)
{
    m_controller->markSelected(sent);
}

QWidget* DocumentWindow::focusedTextField() const
{
    // The application's focus widget may sit in another window; only this window's fields count.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != this)
        return nullptr;
    // Only these three text classes count as text fields; any other focused widget gives nullptr.
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

void DocumentWindow::EditCut()
{
    // The three text classes share cut, copy and paste slots but no common base that declares
    // them, so the slot is called by name.
    if (QWidget* f = focusedTextField())
        QMetaObject::invokeMethod(f, "cut");
}

void DocumentWindow::EditCopy()
{
    if (QWidget* f = focusedTextField())
        QMetaObject::invokeMethod(f, "copy");
}

void DocumentWindow::EditPaste()
{
    if (QWidget* f = focusedTextField())
        QMetaObject::invokeMethod(f, "paste");
}

void DocumentWindow::EditClear()
{
    QWidget* f = focusedTextField();
    // The clear state is checked again, since a shortcut may come between two enablings of the
    // menu.
    if (!f || !enabledNow().clear)
        return;
    // The log view is cleared through the controller and then synced, not edited as text.
    if (f == m_logTab->view()) {
        m_controller->clearLog();
        m_logTab->syncLog();
    } else if (auto* line = qobject_cast<QLineEdit*>(f)) {
        // QLineEdit::del removes the selection, or the character after the cursor when nothing is
        // selected.
        line->del();
    } else if (auto* edit = qobject_cast<QTextEdit*>(f)) {
        // A plain text edit other than the log view is left unchanged.
        edit->textCursor().removeSelectedText();
    }
}

void DocumentWindow::EditSelectAll()
{
    // A shortcut may come between two enablings of the menu.
    if (!enabledNow().selectAll)
        return;
    if (QWidget* f = focusedTextField()) {
        QMetaObject::invokeMethod(f, "selectAll");
        return;
    }
    // Without a focused text field, only the recipient list on tab 1, when it has the focus,
    // selects all.
    if (m_tabs->currentIndex() == 1 && m_recipientsTab->view().hasFocus())
        m_recipientsTab->view().selectAll();
}

// ---- tags -------------------------------------------------------------------------------------------

void DocumentWindow::showTagNames()
{
    // Indices 1 to 20 of optionalTagNames feed the menu items TagsOpt1 to TagsOpt20, so it must
    // hold at least 21 entries.
    m_recipientsTab->view().listModel().setOptionalFieldNames(m_doc->optionalTagNames);
    for (int i = 1; i <= 20; ++i)
        m_app.menus().action(QStringLiteral("TagsOpt%1").arg(i))->setText(m_doc->optionalTagNames[size_t(i)]);
}

void DocumentWindow::showRenamedTags(bool textsRenamed)
{
    // The texts are re-read only when the rename changed them; the tag popup is rebuilt either
    // way.
    if (textsRenamed)
        m_messageTab->readDocument();
    m_messageTab->buildPopupTags(false);
    showTagNames();
}

// ---- the document file --------------------------------------------------------------------------

bool DocumentWindow::loadDocument(const QString& file)
{
    // The model shows the rows once they are all in.
    RecipientListView& view = m_recipientsTab->view();
    // The model is resumed again even when loading fails, so the list is never left suspended.
    view.listModel().setSuspended(true);
    const bool loaded = m_controller->load(file);
    view.listModel().setSuspended(false);
    if (!loaded)
        return false;
    // The stored size is used only when both sides are positive, and it is kept at least the
    // minimum. Example: 600 by 500 with a minimum of 760 by 560 gives 760 by 560.
    if (m_doc->windowWidth > 0 && m_doc->windowHeight > 0)
        resize(std::max(m_doc->windowWidth, minimumWidth()), std::max(m_doc->windowHeight, minimumHeight()));
    readDocument();
    m_logTab->showAnew();
    return true;
}

// ---- DocumentHost ------------------------------------------------------------------------------

void DocumentWindow::commitEdits()
{
    m_recipientsTab->view().commitOpenEditor();
}

void DocumentWindow::storeLayout()
{
    // loadDocument and refresh read these values back from the document.
    m_doc->columnWidths = m_recipientsTab->view().columnWidths();
    m_doc->windowWidth = width();
    m_doc->windowHeight = height();
}

QString DocumentWindow::askSaveFile(const QString& name)
{
    return m_app.AskSaveFile(this, name);
}

bool DocumentWindow::isShownElsewhere(const QString& file) const
{
    DocumentWindow* other = m_app.windowShowing(file);
    // A file shown only in this window does not count as shown elsewhere.
    return other && other != this;
}

void DocumentWindow::showTab(DocumentTab tab)
{
    m_tabs->setCurrentIndex(int(tab));
}

void DocumentWindow::bringForward()
{
    // A minimized window is restored before raise and activateWindow.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void DocumentWindow::askScheduleMoment(const QDateTime& now, std::function<void(const QDateTime&)> answer)
{
    auto* dialog = new ScheduleDialog(now, this);
    // The QPointer turns null when the dialog, deleted on close, goes, so raiseOpenQuestion
    // answers false again.
    m_scheduleDialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The answer runs only on acceptance; a rejected dialog calls nothing.
    connect(dialog, &QDialog::accepted, this, [dialog, answer = std::move(answer)] { answer(dialog->ScheduleDate()); });
    m_app.ShowDialog(dialog, this, false);
}

bool DocumentWindow::raiseOpenQuestion()
{
    if (!m_scheduleDialog)
        return false;
    m_scheduleDialog->raise();
    return true;
}

void DocumentWindow::askPartialStart(std::function<void(const QString&)> answer)
{
    auto* dialog = new PartialSendingDialog(m_app.Remembered.searchText, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this, [this, dialog, answer = std::move(answer)] {
        // The search text is remembered application-wide before the answer runs, so the next
        // window's dialog offers it.
        m_app.Remembered.searchText = dialog->findString();
        answer(dialog->findString());
    });
    m_app.ShowDialog(dialog, this, false);
}

void DocumentWindow::showPartialStart(int row)
{
    RecipientListView& view = m_recipientsTab->view();
    // The list is selected even when there is no row to show; a negative row stops there.
    view.selectFromList();
    if (row < 0)
        return;
    view.makeCurrent(row);
}

void DocumentWindow::askTagNames(const personalise::TagNames& names,
    std::function<TagNamesCheck(const personalise::TagNames&)> check)
{
    RenameTagsDialog dialog(names, this);
    // The lambda holds references to the dialog on the stack and to check, which stay valid only
    // while this function is running.
    connect(&dialog, &RenameTagsDialog::okPressed, this, [this, &dialog, &check] {
        guarded("[Dlg_RenameTags] PB_Ok (event)", [&] {
            const TagNamesCheck checked = check(dialog.names());
            // A refusal shows its alert over the dialog and leaves it open for another try.
            if (!checked.accepted()) {
                m_app.ShowAlert(checked.refusal, &dialog);
                return;
            }
            dialog.accept();
            showRenamedTags(checked.textsRenamed);
        });
    });
    m_app.ShowDialog(&dialog, this, true);
}

// ---- closing ---------------------------------------------------------------------------------------

void DocumentWindow::closeEvent(QCloseEvent* event)
{
    // A long operation over the rows is running in a turn of the event
    // loop; the rows must outlive it. It is cancelled, and the window stays
    // until the user closes it again.
    if (m_doc->recipientList.isBusy()) {
        UserInteraction::current().cancelRequested = true;
        event->ignore();
        return;
    }
    // When the controller refuses the close, the window stays as it is.
    if (!m_controller->mayClose()) {
        event->ignore();
        return;
    }
    guarded("[Dlg_Mail] Close (event)", [&] {
        // With m_closing set, a runEnded that arrives later only refreshes the display and returns
        // before re-enabling controls.
        m_closing = true;
        // The run's connections and timers die with the window: stop them
        // first so nothing reports into a window that is going away. The
        // delivery report is not mailed either: its connection would die
        // with the window half-way. An open unsent question is answered
        // "Abbrechen", which keeps its settings and resumes nothing.
        if (isSending())
            m_sender->abandon();
        if (m_sender->UnsentQuestion && m_sender->UnsentQuestion->isOpen())
            m_sender->UnsentQuestion->cancel();
    });
    event->accept();
    // closed is emitted only after the close has been accepted.
    Q_EMIT closed();
}
