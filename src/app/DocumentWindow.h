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

class DocumentBinding;
class ListFilesPanel;
class Application;
class MenuBar;
class QAction;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QTextEdit;
class QToolBar;
class QToolButton;
class QTreeWidget;
class RecipientListView;
class SecurityIndicator;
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
    RecipientListView& recipientView() { return *m_list; }
    /// Popup_Mailists and Push_UpdateAddrList with the list-file commands.
    ListFilesPanel& listFiles() { return *m_listFiles; }

    /// The number of the window's Window-menu entry.
    int MailWindowNumber = -1;
    /// The application's refresh generation this window last applied.
    int AppliedRefreshGeneration = -1;

    /// A run is on or waits for its moment.
    bool isSending() const;

    // ---- the document file ------------------------------------------------------
    /// Reads the document's Mailfile into the window; false with an alert
    /// when the file cannot be read.
    bool loadDocument();

    // ---- commands -----------------------------------------------------------------
    /// Beeps and answers true while a long operation over the rows (reading
    /// a list, selecting or resetting by status) runs in turns of the event
    /// loop (RecipientList::refusedWhileBusy).
    bool refusedWhileListBusy() const;
    void MailMenuTestMode();
    /// Checks the document and asks when to send (Dlg_Schedule, window-modal);
    /// OK with a moment to come puts the window into the waiting state.
    void MailMenuSchedule();
    /// Asks for the last recipient reached (Dlg_PartialSending, window-modal);
    /// OK marks the rows up to it as sent.
    void MailMenuPartialSending();
    void Recipient_MarkAsSent(bool sent);
    void Recipient_Select(int mode);
    void Recipient_Add();
    void Recipient_Remove();
    void EditCut();
    void EditCopy();
    void EditPaste();
    void EditClear();
    void EditSelectAll();
    /// Replaces the selection of the focused subject, body or signature with
    /// "[name]"; nothing when none of them has the focus.
    void insertTag(const QString& name);
    /// EditRenameTags: the rename dialog over the document's Tag_Opt.
    void EditRenameTags();
    /// PushConditional: composes a conditional statement for the body's
    /// selection.
    void PushConditional();
    /// Renames the optional tags in the texts (when asked) from the list's
    /// headings to Tag_Opt, then shows Tag_Opt in the headings, the menu
    /// items TagsOpt1-20 and PopupTags.
    void updateTags(bool renameInDocument);

    // ---- display --------------------------------------------------------------------
    /// Enables or disables the controls for and after a run.
    void enableControls(bool enable);
    /// The window's part of the menu enabling.
    void EnableMenuItems(MenuBar& menus);
    /// Re-reads every field, the list, the log, the title and the status.
    void readDocument();
    /// Applies the application's settings (refresh on activation).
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
    QWidget* buildMessageTab();
    QWidget* buildRecipientsTab();
    QWidget* buildSettingsTab();
    QWidget* buildPreviewTab();
    QWidget* buildLogTab();
    void buildToolbar();
    void buildStatusArea();
    QAction* toolbarItem(const char* name, const QString& caption, const QString& tip);

    void Activate();
    void TabPanel1_Change(int tab);
    void showTitle();
    void showStatus();
    void showRun();
    void showCounters();
    void showEncoding();
    void showAttachments();
    void showMarks();
    void syncLog();
    void runStarted();
    /// The text field with the focus, as the command rules see it.
    FocusedField focusedField() const;

    // ---- DocumentHost ---------------------------------------------------------------
    void commitEdits() override;
    void storeLayout() override;
    QString askSaveFile(const QString& name) override;
    bool isShownElsewhere(const QString& file) const override;
    void showTab(DocumentTab tab) override;
    void bringForward() override;
    void runEnded();
    /// A refused document check: its tab, its field with the focus, the marks.
    void showFailedCheck();
    /// The scheduling command once the password is known: the check, then
    /// the schedule dialog.
    void askSchedule();
    /// Marks the rows up to the first one holding Application's Find_String as sent
    /// and makes it current; beeps when no row holds it.
    void SetStart();
    /// Shows the run's unsent-messages question over the window.
    void showUnsentQuestion(engine::ResumeQuestion* question);
    void updateRuleControls();
    /// PopAuth_Change: the run reads the authentication from SMTP_Auth.
    void PopAuth_Change();
    /// The account rows the authentication uses and the SSL indicators
    /// beside the SMTP host and the POP host (or the ESMTP mechanism).
    void showSecurity();
    QWidget* focusedTextField() const;
    /// The subject, body or signature when it has the focus (tag target).
    QWidget* focusedTagField() const;
    /// PopupTags's items; the delivery tags come with an activation's rebuild.
    void buildPopupTags(bool withDeliveryTags);
    void showTagNames();
    /// PushConditional works while the body has the focus and no run is on.
    void enableConditional();

    Application& m_app;
    MailDocument* m_doc;
    engine::MailSender* m_sender;
    DocumentBinding* m_binding;
    DocumentController* m_controller;

    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_subject = nullptr;
    QTextEdit* m_body = nullptr;
    QTextEdit* m_signature = nullptr;
    QComboBox* m_format = nullptr;
    QPushButton* m_encoding = nullptr;
    QToolButton* m_popupTags = nullptr;
    QPushButton* m_conditional = nullptr;
    QTreeWidget* m_attachments = nullptr;
    RecipientListView* m_list = nullptr;
    ListFilesPanel* m_listFiles = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_userCount = nullptr;
    QLabel* m_userSelected = nullptr;
    QCheckBox* m_custom = nullptr;
    QCheckBox* m_testMode = nullptr;
    QLineEdit* m_defaultTo = nullptr;
    QComboBox* m_bulkNum = nullptr;
    QComboBox* m_interval = nullptr;
    QLabel* m_intervalLabel = nullptr;
    QLabel* m_defaultToLabel = nullptr;
    QComboBox* m_popSSL = nullptr;
    QFormLayout* m_accountForm = nullptr;
    QHBoxLayout* m_popHostRow = nullptr;
    QHBoxLayout* m_esmtpRow = nullptr;
    SecurityIndicator* m_popIndicator = nullptr;  // Canvas_POPSSL, ST_SSLPOP
    SecurityIndicator* m_smtpIndicator = nullptr; // Canvas_SMTPSSL, ST_SSLSMTP
    QList<QWidget*> m_accountControls; // ED_POPAccountID, ED_POPPassword
    QTextBrowser* m_preview = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_fileStatus = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_sendCancel = nullptr;
    QToolBar* m_toolbar = nullptr;
    QAction* m_sendItem = nullptr;   // ToolbarItem_Send
    QAction* m_cancelItem = nullptr; // ToolbarItem_Cancel
    QStringList m_shownMarks;
    QList<QWidget*> m_runControls; // enabled exactly while idle
    qsizetype m_shownLogLength = 0;
    QString m_shownLogHead; // the shown log's first characters: a log begun anew starts otherwise
    bool m_logRestarted = false;
    ThrottledCall* m_logSync = nullptr;
    ThrottledCall* m_runDisplay = nullptr;
    bool m_closing = false;
    /// The open schedule dialog: the command asks the keyring first, and a
    /// second choice of it before the answer must not open a second one.
    QPointer<QDialog> m_scheduleDialog;
    /// Activate has run at least once.
    bool m_activatedOnce = false;
};
