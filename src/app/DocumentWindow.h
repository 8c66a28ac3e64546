#pragma once
// The document window: a view over one MailDocument and the MailSender that
// runs its sending. Every control is named after the document member it
// shows (objectName), writes into the document when the user changes it and
// is re-read from the document when the document changes underneath (load,
// run, list commands). No document state lives only in a widget.

#include "DocumentController.h"
#include "engine/MailSender.h"
#include "storage/MailDocument.h"

#include <QMainWindow>
#include <QPointer>

class Application;
class DocumentToolbar;
class ListFilesPanel;
class LogTab;
class MenuBar;
class MessageTab;
class PreviewTab;
class QTabWidget;
class RecipientListView;
class RecipientsTab;
class SettingsTab;
class StatusArea;
class ThrottledCall;

class DocumentWindow : public QMainWindow, private DocumentHost {
    Q_OBJECT
public:
    explicit DocumentWindow(Application& app, QWidget* parent = nullptr);
    ~DocumentWindow() override;

    MailDocument& document() { return *m_doc; }
    engine::MailSender& sender() { return *m_sender; }
    /// The document's commands; the window draws what they report.
    DocumentController& controller() { return *m_controller; }
    MessageTab& messageTab() { return *m_messageTab; }
    RecipientsTab& recipientsTab() { return *m_recipientsTab; }
    RecipientListView& recipientView();
    /// Popup_Mailists and Push_UpdateAddrList with the list-file commands.
    ListFilesPanel& listFiles();

    /// The number of the window's Window-menu entry.
    int MailWindowNumber = -1;
    /// The application's refresh generation this window last applied.
    int AppliedRefreshGeneration = -1;

    /// A run is on or waits for its moment.
    bool isSending() const;

    // ---- the document file ------------------------------------------------------
    /// Reads `file` into the window; false with an alert when the file
    /// cannot be read.
    bool loadDocument(const QString& file);

    // ---- commands -----------------------------------------------------------------
    /// Beeps and answers true while a long operation over the rows (reading
    /// a list, selecting or resetting by status) runs in turns of the event
    /// loop (RecipientList::refusedWhileBusy).
    bool refusedWhileListBusy() const;
    void MailMenuTestMode();
    void Recipient_MarkAsSent(bool sent);
    void EditCut();
    void EditCopy();
    void EditPaste();
    void EditClear();
    void EditSelectAll();

    // ---- display --------------------------------------------------------------------
    /// Enables or disables the controls for and after a run.
    void enableControls(bool enable);
    /// The window's part of the menu enabling.
    void EnableMenuItems(MenuBar& menus);
    /// Re-reads every field, the list, the log, the title and the status.
    void readDocument();
    /// Shows the application's settings (refresh on activation, once the
    /// controller has taken it).
    void refresh();

Q_SIGNALS:
    /// The menus' enabling may have changed.
    void menusChanged();
    /// The document got a new file name (Window-menu entry).
    void renamed();
    void closed();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Activate();
    void TabPanel1_Change(int tab);
    void showTitle();
    void showStatus();
    void showRun();
    void showMarks();
    void runStarted();
    /// The text field with the focus, as the command rules see it.
    FocusedField focusedField() const;
    /// The commands the window's state enables at this moment.
    CommandStates enabledNow() const;

    // ---- DocumentHost ---------------------------------------------------------------
    void commitEdits() override;
    void storeLayout() override;
    QString askSaveFile(const QString& name) override;
    bool isShownElsewhere(const QString& file) const override;
    void showTab(DocumentTab tab) override;
    void bringForward() override;
    /// A refused document check: its tab, its field with the focus, the marks.
    void showFailedCheck() override;
    /// Window-modal and open(), not exec(): other windows' runs go on while
    /// it waits.
    void askScheduleMoment(const QDateTime& now, std::function<void(const QDateTime&)> answer) override;
    bool raiseOpenQuestion() override;
    /// Window-modal like the schedule dialog; ED_Find offers the text last
    /// looked for in any window.
    void askPartialStart(std::function<void(const QString&)> answer) override;
    void showPartialStart(int row) override;
    void askTagNames(const personalise::TagNames& names,
        std::function<TagNamesCheck(const personalise::TagNames&)> check) override;

    void runEnded();
    /// Shows the document's tag names in the headings, the menu items
    /// TagsOpt1-20 and PopupTags, and the texts again when they were renamed.
    void showRenamedTags(bool textsRenamed);
    /// Shows the run's unsent-messages question over the window.
    void showUnsentQuestion(engine::ResumeQuestion* question);
    QWidget* focusedTextField() const;
    void showTagNames();

    Application& m_app;
    MailDocument* m_doc;
    engine::MailSender* m_sender;
    DocumentController* m_controller;

    QTabWidget* m_tabs = nullptr;
    MessageTab* m_messageTab = nullptr;
    RecipientsTab* m_recipientsTab = nullptr;
    SettingsTab* m_settingsTab = nullptr;
    PreviewTab* m_previewTab = nullptr;
    LogTab* m_logTab = nullptr;
    DocumentToolbar* m_toolbar = nullptr;
    StatusArea* m_statusArea = nullptr;
    QStringList m_shownMarks;
    ThrottledCall* m_runDisplay = nullptr;
    bool m_closing = false;
    /// The open schedule dialog: the command asks the keyring first, and a
    /// second choice of it before the answer must not open a second one.
    QPointer<QDialog> m_scheduleDialog;
    /// Activate has run at least once.
    bool m_activatedOnce = false;
};
