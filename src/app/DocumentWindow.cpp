#include "DocumentWindow.h"

#include "AddressKeyFilter.h"
#include "ConditionalDialog.h"
#include "DocumentBinding.h"
#include "ListFilesPanel.h"
#include "Application.h"
#include "MenuBar.h"
#include "PartialSendingDialog.h"
#include "RecipientListView.h"
#include "RenameTagsDialog.h"
#include "ScheduleDialog.h"
#include "SecurityIndicator.h"
#include "StatusPictures.h"
#include "ThrottledCall.h"
#include "UnsentMessagesDialog.h"
#include "WidgetHelpers.h"
#include "compose/InternetCharsets.h"
#include "personalise/TagMerge.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/UserInteraction.h"
#include "storage/DocumentFile.h"
#include "storage/Preferences.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace recipients;

namespace {

const QString kSend = QStringLiteral("Senden");
const QString kCancel = QStringLiteral("Abbrechen");
// How often the connection log view and the run's display catch up at most
// while a run is on.
constexpr int kLogRefreshMs = 100;
constexpr int kRunRefreshMs = 100;
// Characters of the log's beginning compared to tell a new log from a longer one.
constexpr qsizetype kLogHeadLength = 64;
// The background of a field the document check refused.
const char* kMarkedStyle = "background-color: rgb(254, 243, 237);";

QLabel* label(const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text);
    l->setBuddy(buddy);
    return l;
}

} // namespace

DocumentWindow::DocumentWindow(Application& app, QWidget* parent)
    : QMainWindow(parent),
      m_app(app),
      m_doc(new MailDocument(this)),
      m_sender(new engine::MailSender(*m_doc, app.prefs(), this)),
      m_binding(new DocumentBinding(*m_doc, this)),
      m_controller(new DocumentController(*m_doc, *m_sender, app.prefs(), this))
{
    guarded("[Dlg_Mail] Open (event)", [&] {
        setObjectName(QStringLiteral("Dlg_Mail"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowIcon(pictures::Application());
        setMenuBar(app.menus().createMenuBar(this));
        m_controller->setHost(this);

        m_tabs = named(new QTabWidget(this), "TabPanel1");
        m_tabs->addTab(buildMessageTab(), QStringLiteral("Nachricht"));
        m_tabs->addTab(buildRecipientsTab(), QStringLiteral("Empfänger"));
        m_tabs->addTab(buildSettingsTab(), QStringLiteral("Einstellungen"));
        m_tabs->addTab(buildPreviewTab(), QStringLiteral("Vorschau"));
        m_tabs->addTab(buildLogTab(), QStringLiteral("Sendung"));
        setCentralWidget(m_tabs);
        buildToolbar();
        buildStatusArea();
        setMinimumSize(760, 560);
        m_controller->setListLink(&m_listFiles->link());
        connect(m_controller, &DocumentController::titleChanged, this, &DocumentWindow::showTitle);
        connect(m_controller, &DocumentController::runStarted, this, &DocumentWindow::runStarted);
        connect(m_controller, &DocumentController::saved, this, [this](const QString& file) {
            m_app.updateRecentItemsMenu(file);
            Q_EMIT renamed();
            Q_EMIT menusChanged();
        });

        connect(m_tabs, &QTabWidget::currentChanged, this, &DocumentWindow::TabPanel1_Change);
        connect(qApp, &QApplication::focusChanged, this, &DocumentWindow::enableConditional);
        connect(m_binding, &DocumentBinding::edited, this, [this](const QString& name) {
            if (name == u"CK_TestMode")
                showTitle();
            if (name == u"PopAuth")
                PopAuth_Change();
            if (name == u"PopAuth" || name == u"Popup_POPSSL" || name == u"Popup_SMTPSSL" || name == u"Popup_ESMTPAuth")
                showSecurity();
            updateRuleControls();
        });
        // While a run is on, its display (progress, title, status line,
        // counters, menus) catches up a few times a second instead of
        // after every message.
        m_runDisplay = new ThrottledCall(kRunRefreshMs, [this] {
            showRun();
            showStatus();
            showCounters();
            Q_EMIT menusChanged();
        }, this);
        connect(m_doc, &MailDocument::statusChanged, this, [this] {
            if (isSending())
                m_runDisplay->request();
            else
                showStatus();
        });
        connect(m_doc, &MailDocument::changed, this, [this] {
            if (isSending()) {
                m_runDisplay->request();
                return;
            }
            showCounters();
            Q_EMIT menusChanged();
        });
        connect(&m_doc->LB_AddrList, &RecipientList::rowsInserted, this, &DocumentWindow::showCounters);
        connect(&m_doc->LB_AddrList, &RecipientList::rowsRemoved, this, &DocumentWindow::showCounters);
        connect(&m_doc->LB_AddrList, &RecipientList::listReset, this, &DocumentWindow::showCounters);
        connect(m_list, &RecipientListView::listSelectionChanged, this, [this] {
            m_remove->setEnabled(!isSending() && m_doc->LB_AddrList.hasRecipientSelected());
            Q_EMIT menusChanged();
        });
        connect(m_sender, &engine::MailSender::progressChanged, m_runDisplay, &ThrottledCall::request);
        connect(m_sender, &engine::MailSender::runEnded, this, &DocumentWindow::runEnded);
        connect(m_sender, &engine::MailSender::unsentQuestionOpened, this, &DocumentWindow::showUnsentQuestion);
        m_logSync = new ThrottledCall(kLogRefreshMs, [this] { syncLog(); }, this);
        m_sender->Log().onEntry = [this](const QString& entry) {
            // The log empties itself at its line limit, dropping this entry
            // too: the view must start over.
            if (!m_doc->ED_Log.endsWith(entry))
                m_logRestarted = true;
            m_logSync->request();
        };

        m_doc->Prefs_CharEncoding = app.prefs().Prefs_DefaultCharEncoding;
        m_doc->LB_AddrList.DisplayNoListSelectedAlert = true;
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

DocumentWindow::~DocumentWindow() = default;

bool DocumentWindow::isSending() const
{
    return m_sender->isSending();
}

// ---- building the tabs ----------------------------------------------------------------

QWidget* DocumentWindow::buildMessageTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* head = new QGridLayout;
    m_subject = named(new QLineEdit, "ED_Subject");
    m_binding->line(m_subject, &MailDocument::ED_Subject);
    head->addWidget(label(QStringLiteral("Betreff:"), m_subject), 0, 0);
    // The subject shares its row with the tag buttons, so the row below
    // keeps its width at the smallest window size.
    auto* subjectRow = new QHBoxLayout;
    subjectRow->addWidget(m_subject, 1);
    head->addLayout(subjectRow, 0, 1, 1, 7);

    m_format = named(new QComboBox, "PopupFormat");
    m_binding->popup(m_format, &MailDocument::PopupFormat, controls::PopupFormat());
    auto* priority = named(new QComboBox, "Popup_Priority");
    m_binding->popup(priority, &MailDocument::Popup_Priority, controls::Popup_Priority());
    m_encoding = named(new QPushButton, "ST_CurrentEncoding");
    auto* charsets = named(new QMenu(m_encoding), "ContextualMenu1");
    for (const compose::CharsetEntry& entry : compose::CharsetMenu()) {
        const int index = entry.index;
        charsets->addAction(QString::fromUtf8(entry.menuText), this, [this, index] {
            m_doc->Prefs_CharEncoding = index;
            m_doc->markChanged();
            showEncoding();
        });
    }
    m_encoding->setMenu(charsets);
    auto* receipt = named(new QCheckBox(QStringLiteral("Empfangsbestätigung")), "Check_ReturnRecept");
    m_binding->check(receipt, &MailDocument::returnReceipt);
    head->addWidget(label(QStringLiteral("Format:"), m_format), 1, 0);
    head->addWidget(m_format, 1, 1);
    head->addWidget(label(QStringLiteral("Priorität:"), priority), 1, 2);
    head->addWidget(priority, 1, 3);
    head->addWidget(label(QStringLiteral("Zeichensatz:"), m_encoding), 1, 4);
    head->addWidget(m_encoding, 1, 5);
    head->addWidget(receipt, 1, 6);
    m_popupTags = named(new QToolButton, "PopupTags");
    m_popupTags->setText(QStringLiteral("Tags"));
    m_popupTags->setPopupMode(QToolButton::InstantPopup);
    m_popupTags->setMenu(new QMenu(m_popupTags));
    subjectRow->addWidget(m_popupTags);
    m_conditional = named(new QPushButton(QStringLiteral("Bedingung ...")), "PushConditional");
    // The body keeps the focus (and its selection) when the button is used.
    m_conditional->setFocusPolicy(Qt::NoFocus);
    m_conditional->setEnabled(false);
    connect(m_conditional, &QPushButton::clicked, this, &DocumentWindow::PushConditional);
    subjectRow->addWidget(m_conditional);
    head->setColumnStretch(7, 1);
    layout->addLayout(head);

    m_body = named(new QTextEdit, "ED_Body");
    m_body->setAcceptRichText(false);
    m_body->setLineWrapMode(QTextEdit::WidgetWidth);
    m_binding->text(m_body, &MailDocument::ED_Body);
    m_signature = named(new QTextEdit, "ED_Signature");
    m_signature->setAcceptRichText(false);
    m_binding->text(m_signature, &MailDocument::ED_Signature);

    auto* signatureBox = new QWidget;
    auto* signatureLayout = new QVBoxLayout(signatureBox);
    signatureLayout->setContentsMargins(0, 0, 0, 0);
    signatureLayout->addWidget(label(QStringLiteral("Signatur:"), m_signature));
    signatureLayout->addWidget(m_signature);

    auto* attachmentsBox = new QWidget;
    auto* attachmentsLayout = new QGridLayout(attachmentsBox);
    attachmentsLayout->setContentsMargins(0, 0, 0, 0);
    m_attachments = named(new QTreeWidget, "ListAttachments");
    m_attachments->setHeaderLabels({QStringLiteral("Anhang"), QStringLiteral("Größe")});
    m_attachments->setRootIsDecorated(false);
    m_attachments->header()->setStretchLastSection(false);
    m_attachments->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    auto* attachmentEncoding = named(new QComboBox, "PopUp_Encoding");
    m_binding->popup(attachmentEncoding, &MailDocument::PopUp_Encoding, controls::PopUp_Encoding());
    attachmentsLayout->addWidget(new QLabel(QStringLiteral("Anhänge:")), 0, 0);
    attachmentsLayout->addWidget(label(QStringLiteral("Kodierung:"), attachmentEncoding), 0, 2);
    attachmentsLayout->addWidget(attachmentEncoding, 0, 3);
    attachmentsLayout->setColumnStretch(1, 1);
    attachmentsLayout->addWidget(m_attachments, 1, 0, 1, 4);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(m_body);
    split->addWidget(signatureBox);
    split->addWidget(attachmentsBox);
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 1);
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);

    m_runControls << m_subject << m_format << priority << m_encoding << receipt << m_popupTags << m_body << m_signature
                  << m_attachments << attachmentEncoding;
    return page;
}

QWidget* DocumentWindow::buildRecipientsTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_list = new RecipientListView(m_doc->LB_AddrList);
    m_listFiles = new ListFilesPanel(*m_doc, m_app, *m_list);
    layout->addWidget(m_listFiles);
    layout->addWidget(m_list, 1);

    auto* bar = new QHBoxLayout;
    m_add = named(new QPushButton(QStringLiteral("Hinzufügen")), "Push_add");
    m_remove = named(new QPushButton(QStringLiteral("Entfernen")), "Push_Remove");
    m_remove->setEnabled(false);
    connect(m_add, &QPushButton::clicked, this, &DocumentWindow::Recipient_Add);
    connect(m_remove, &QPushButton::clicked, this, &DocumentWindow::Recipient_Remove);
    m_userCount = named(new QLabel, "ST_UserCount");
    m_userSelected = named(new QLabel, "ST_UserSelected");
    bar->addWidget(m_add);
    bar->addWidget(m_remove);
    bar->addSpacing(16);
    bar->addWidget(m_userCount);
    bar->addStretch(1);
    bar->addWidget(m_userSelected);
    layout->addLayout(bar);
    m_runControls << m_list << m_add << m_listFiles->popup();
    return page;
}

QWidget* DocumentWindow::buildSettingsTab()
{
    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);

    auto* account = new QGroupBox(QStringLiteral("Konto"));
    auto* form = new QFormLayout(account);
    // An empty caption leaves the row to the caller (a field with an indicator).
    auto line = [&](const char* name, QString MailDocument::*member, const QString& caption) {
        auto* field = named(new QLineEdit, name);
        m_binding->line(field, member);
        if (!caption.isEmpty())
            form->addRow(caption, field);
        m_runControls << field;
        return field;
    };
    auto popup = [&](const char* name, int MailDocument::*member, std::span<const controls::Item> items,
                     const QString& caption) {
        auto* field = named(new QComboBox, name);
        m_binding->popup(field, member, items);
        if (!caption.isEmpty())
            form->addRow(caption, field);
        m_runControls << field;
        return field;
    };
    line("ED_AccountID", &MailDocument::ED_AccountID, QStringLiteral("Account ID:"));
    line("Ed_Name", &MailDocument::Ed_Name, QStringLiteral("Name:"));
    FilterAddressKeys(line("ED_From", &MailDocument::ED_From, QStringLiteral("Von:")));
    FilterAddressKeys(line("ED_ReplyTo", &MailDocument::ED_ReplyTo, QStringLiteral("Antwort an:")));
    // A field with its protection indicator at the end of its row.
    auto withIndicator = [&](QWidget* field, const QString& caption) {
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        form->addRow(caption, row);
        return row;
    };
    auto* smtpHost = line("ED_SMTPHostAdress", &MailDocument::smtpHost, {});
    m_smtpIndicator = new SecurityIndicator("Canvas_SMTPSSL", "ST_SSLSMTP");
    m_smtpIndicator->moveTo(withIndicator(smtpHost, QStringLiteral("SMTP-Server:")));
    popup("Popup_SMTPSSL", &MailDocument::Popup_SMTPSSL, controls::Popup_SMTPSSL(), QStringLiteral("SMTP-SSL:"));
    popup("PopAuth", &MailDocument::PopAuth, controls::PopAuth(), QStringLiteral("Anmeldung:"));
    auto* esmtpAuth = popup("Popup_ESMTPAuth", &MailDocument::Popup_ESMTPAuth, controls::Popup_ESMTPAuth(), {});
    m_esmtpRow = withIndicator(esmtpAuth, QStringLiteral("ESMTP-Verfahren:"));
    auto* popHost = line("ED_POPHostAddress", &MailDocument::ED_POPHostAddress, {});
    m_popHostRow = withIndicator(popHost, QStringLiteral("POP-Server:"));
    m_popIndicator = new SecurityIndicator("Canvas_POPSSL", "ST_SSLPOP");
    m_popSSL = popup("Popup_POPSSL", &MailDocument::Popup_POPSSL, controls::Popup_SMTPSSL(), QStringLiteral("POP-SSL:"));
    m_accountControls << line("ED_POPAccountID", &MailDocument::ED_POPAccountID, QStringLiteral("Benutzername:"));
    auto* password = named(new QLineEdit, "ED_POPPassword");
    m_binding->password(password);
    form->addRow(QStringLiteral("Paßwort:"), password);
    m_runControls << password;
    m_accountControls << password;
    m_accountForm = form;

    auto* delivery = new QGroupBox(QStringLiteral("Versand"));
    form = new QFormLayout(delivery);
    m_custom = named(new QCheckBox(QStringLiteral("Einzeln (empfohlen)")), "CheckCustom");
    m_binding->check(m_custom, &MailDocument::CheckCustom);
    form->addRow(QString(), m_custom);
    m_defaultTo = named(new QLineEdit, "ED_DefaultToHeader");
    m_binding->line(m_defaultTo, &MailDocument::ED_DefaultToHeader);
    m_defaultToLabel = new QLabel(QStringLiteral("An (Vorgabe):"));
    form->addRow(m_defaultToLabel, m_defaultTo);
    popup("Popup_Connections", &MailDocument::connections, controls::connectionChoices(),
          QStringLiteral("Verbindungen:"));
    m_bulkNum = popup("Pop_BulkNum", &MailDocument::Pop_BulkNum, controls::Pop_BulkNum(), QStringLiteral("Gruppengröße:"));
    m_interval = named(new QComboBox, "Pop_Interval");
    m_binding->popup(m_interval, &MailDocument::Pop_Interval, controls::Pop_Interval());
    m_intervalLabel = named(new QLabel(QStringLiteral("Pause:")), "ST_Interval");
    form->addRow(m_intervalLabel, m_interval);
    popup("Pop_Precedence", &MailDocument::Pop_Precedence, controls::Pop_Precedence(), QStringLiteral("Precedence:"));
    auto* logOutput = named(new QCheckBox(QStringLiteral("Protokoll in Datei schreiben")), "CheckLogOutput");
    m_binding->check(logOutput, &MailDocument::CheckLogOutput);
    form->addRow(QString(), logOutput);
    // Test mode is switched through the Message menu; the box itself stays
    // out of sight.
    m_testMode = named(new QCheckBox(QStringLiteral("Test Mod"), delivery), "CK_TestMode");
    m_binding->check(m_testMode, &MailDocument::CK_TestMode);
    m_testMode->hide();
    m_runControls << m_custom << logOutput << m_testMode;

    columns->addWidget(account, 3);
    columns->addWidget(delivery, 2);
    columns->setAlignment(account, Qt::AlignTop);
    columns->setAlignment(delivery, Qt::AlignTop);
    return page;
}

QWidget* DocumentWindow::buildPreviewTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_preview = named(new QTextBrowser, "ED_preview");
    layout->addWidget(m_preview);
    return page;
}

QWidget* DocumentWindow::buildLogTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_log = named(new QPlainTextEdit, "ED_Log");
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_log->setUndoRedoEnabled(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(10);
    m_log->setFont(mono);
    layout->addWidget(m_log);
    return page;
}

QAction* DocumentWindow::toolbarItem(const char* name, const QString& caption, const QString& tip)
{
    QAction* item = m_toolbar->addAction(pictures::ForToolbarItem(QString::fromLatin1(name)), caption);
    item->setObjectName(QString::fromLatin1(name));
    item->setToolTip(tip.isEmpty() ? caption : tip);
    return item;
}

void DocumentWindow::buildToolbar()
{
    m_toolbar = named(new QToolBar(QStringLiteral("Werkzeuge"), this), "Toolbar");
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(24, 24));
    addToolBar(m_toolbar);
    QAction* send = m_sendItem = toolbarItem("ToolbarItem_Send", kSend, {});
    QAction* cancel = m_cancelItem = toolbarItem("ToolbarItem_Cancel", kCancel, {});
    m_toolbar->addSeparator();
    toolbarItem("ToolbarItem_Import", {}, QStringLiteral("Empfänger importieren ..."));
    QAction* reset = toolbarItem("ToolbarItem_Reset", QStringLiteral("Zurücksetzen"), {});
    toolbarItem("ToolbarItem_Print", QStringLiteral("Drucken"), {});
    toolbarItem("ToolbarItem_Find", QStringLiteral("Suche"), {});
    toolbarItem("ToolbarItem_Preferences", QStringLiteral("Einstellungen"), {});
    connect(send, &QAction::triggered, this, [this] {
        if (!isSending())
            m_controller->sendOrCancel();
    });
    connect(cancel, &QAction::triggered, this, [this, cancel] {
        cancel->setEnabled(false);
        m_sender->cancel();
    });
    connect(reset, &QAction::triggered, m_controller, &DocumentController::resetStatuses);
}

void DocumentWindow::buildStatusArea()
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(true);
    m_fileStatus = named(new QLabel, "Canvas_Status");
    m_status = named(new QLabel, "StatusMessage");
    m_status->setMinimumWidth(200);
    m_progress = named(new QProgressBar, "SMTP_ProgressBar");
    m_progress->setFixedWidth(220);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_sendCancel = named(new QPushButton(kSend), "PushSendCancel");
    // The toolbar carries Send and Cancel; the button exists for keyboard
    // and scripting use and is not shown.
    m_sendCancel->hide();
    connect(m_sendCancel, &QPushButton::clicked, this, [this] {
        if (!isSending()) {
            m_controller->sendOrCancel();
            return;
        }
        m_sendCancel->setEnabled(false);
        m_sender->cancel();
    });
    bar->addWidget(m_fileStatus);
    bar->addWidget(m_status, 1);
    bar->addPermanentWidget(m_progress);
    bar->addPermanentWidget(m_sendCancel);
}

// ---- reading the document ---------------------------------------------------------------

void DocumentWindow::readDocument()
{
    m_binding->read();
    m_list->listModel().setOptionalFieldNames(m_doc->Tag_Opt);
    showEncoding();
    showAttachments();
    showCounters();
    showStatus();
    showTitle();
    showRun();
    syncLog();
    showSecurity();
    updateRuleControls();
    m_tabs->setCurrentIndex(m_doc->TabPanel1);
}

void DocumentWindow::showTitle()
{
    setWindowTitle(m_controller->windowTitle());
    setWindowFilePath(m_doc->Mailfile);
}

void DocumentWindow::showStatus()
{
    m_status->setText(m_doc->StatusMessage);
    QColor colour = Qt::black;
    if (m_doc->StatusKind == -1 || m_doc->StatusKind == 2)
        colour = QColor(255, 0, 0);
    else if (m_doc->StatusKind == 1)
        colour = QColor(0, 0, 255);
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_status->setPalette(palette);
    showMarks();
}

void DocumentWindow::showMarks()
{
    // The status line changes with every message of a run; the marks
    // change only with a refused document check.
    if (m_doc->MarkedControls == m_shownMarks)
        return;
    m_shownMarks = m_doc->MarkedControls;
    for (QWidget* field : findChildren<QWidget*>()) {
        if (field->objectName().isEmpty())
            continue;
        const bool marked = m_doc->MarkedControls.contains(field->objectName());
        const bool shown = !field->styleSheet().isEmpty();
        if (marked != shown)
            field->setStyleSheet(marked ? QString::fromLatin1(kMarkedStyle) : QString());
    }
}

void DocumentWindow::showRun()
{
    m_sendCancel->setText(m_sender->PushSendCancel());
    m_sendCancel->setEnabled(true);
    m_progress->setVisible(m_sender->SMTP_ProgressBarVisible);
    // The engine counts in percent until a writer reports its own maximum.
    // A scheduled run waits with a busy bar.
    const int maximum = m_sender->isScheduled()               ? 0
        : m_sender->SMTP_ProgressBarMaximum > 0 ? m_sender->SMTP_ProgressBarMaximum
                                                 : 100;
    m_progress->setRange(0, maximum);
    m_progress->setValue(std::clamp(m_sender->SMTP_ProgressBarValue, 0, maximum));
    const bool sending = isSending();
    m_sendItem->setEnabled(!sending);
    m_cancelItem->setEnabled(sending);
    showTitle();
}

void DocumentWindow::showCounters()
{
    // A list being read reports every row; it is counted once at the end.
    if (m_list->listModel().isSuspended())
        return;
    m_userCount->setText(m_doc->LB_AddrList.ST_UserCount());
    m_userSelected->setText(m_doc->LB_AddrList.ST_UserSelected());
}

void DocumentWindow::showEncoding()
{
    const compose::CharsetEntry* entry = compose::FindCharsetByIndex(m_doc->Prefs_CharEncoding);
    m_encoding->setText(entry ? QString::fromUtf8(entry->name) : QStringLiteral("?????"));
}

void DocumentWindow::showAttachments()
{
    m_attachments->clear();
    for (const AttachmentRow& row : m_doc->ListAttachments) {
        auto* item = new QTreeWidgetItem(m_attachments);
        item->setText(0, row.name);
        item->setText(1, QLocale().formattedDataSize(row.size));
        item->setToolTip(0, row.file);
    }
}

void DocumentWindow::syncLog()
{
    const QString& log = m_doc->ED_Log;
    // The log only grows between two looks, except when it is begun anew
    // (a new run, a loaded document, the line limit): then it is shown anew.
    const bool restarted = m_logRestarted || log.size() < m_shownLogLength || m_shownLogLength == 0
        || !log.startsWith(m_shownLogHead);
    m_logRestarted = false;
    if (restarted) {
        m_log->setPlainText(QString(log).replace(u'\r', u'\n'));
    } else if (log.size() > m_shownLogLength) {
        QTextCursor end(m_log->document());
        end.movePosition(QTextCursor::End);
        end.insertText(log.mid(m_shownLogLength).replace(u'\r', u'\n'));
    }
    m_shownLogLength = log.size();
    m_shownLogHead = log.left(kLogHeadLength);
    QScrollBar* bar = m_log->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// ---- enabling ---------------------------------------------------------------------------------

void DocumentWindow::enableControls(bool enable)
{
    guarded("[Dlg_Mail] EnableControl (method)", [&] {
        for (QWidget* control : m_runControls)
            control->setEnabled(enable);
        m_preview->setEnabled(enable);
        m_preview->clear();
        m_remove->setEnabled(false);
        const bool built = false; // import, print, find and preferences come later
        for (const char* name : {"ToolbarItem_Import", "ToolbarItem_Print", "ToolbarItem_Find",
                                 "ToolbarItem_Preferences"})
            findChild<QAction*>(QString::fromLatin1(name))->setEnabled(enable && built);
        findChild<QAction*>(QStringLiteral("ToolbarItem_Reset"))->setEnabled(enable);
        enableConditional();
        if (enable)
            updateRuleControls();
        else
            for (QWidget* w : std::initializer_list<QWidget*>{m_defaultTo, m_defaultToLabel, m_interval, m_intervalLabel})
                w->setEnabled(false);
    });
}

void DocumentWindow::updateRuleControls()
{
    if (isSending())
        return;
    m_defaultTo->setEnabled(!m_doc->CheckCustom);
    m_defaultToLabel->setEnabled(!m_doc->CheckCustom);
    m_interval->setEnabled(m_doc->Pop_BulkNum != 0);
    m_intervalLabel->setEnabled(m_doc->Pop_BulkNum != 0);
    // The account and password serve every authentication but "Keine".
    for (QWidget* w : m_accountControls)
        w->setEnabled(m_doc->PopAuth >= 1);
}

void DocumentWindow::PopAuth_Change()
{
    m_doc->SMTP_Auth = m_doc->PopAuth;
}

void DocumentWindow::showSecurity()
{
    using namespace controls;
    const int auth = m_doc->PopAuth;
    const bool pop = auth == 1 || auth == 3;
    const bool esmtp = auth == 2;
    // Whole rows go, so no caption is left beside an empty place. Rows
    // first: showing a row shows what it holds, the indicators included.
    m_accountForm->setRowVisible(m_popHostRow, pop);
    m_accountForm->setRowVisible(m_popSSL, pop);
    m_accountForm->setRowVisible(m_esmtpRow, esmtp);
    if (esmtp) {
        m_popIndicator->moveTo(m_esmtpRow);
        m_popIndicator->showProtection(ItemText(Popup_ESMTPAuth(), m_doc->Popup_ESMTPAuth));
    } else {
        m_popIndicator->moveTo(m_popHostRow);
        m_popIndicator->showProtection(pop && m_doc->Popup_POPSSL > 0 ? ItemText(Popup_SMTPSSL(), m_doc->Popup_POPSSL)
                                                                       : QString());
    }
    m_smtpIndicator->showProtection(m_doc->Popup_SMTPSSL > 0 ? ItemText(Popup_SMTPSSL(), m_doc->Popup_SMTPSSL)
                                                             : QString());
}

FocusedField DocumentWindow::focusedField() const
{
    QWidget* focus = focusedTextField();
    if (!focus)
        return FocusedField::None;
    if (focus == m_body)
        return FocusedField::Body;
    if (focus == m_subject || focus == m_signature)
        return FocusedField::SubjectOrSignature;
    return FocusedField::OtherText;
}

void DocumentWindow::EnableMenuItems(MenuBar& menus)
{
    guarded("[Dlg_Mail] EnableMenuItems (event)", [&] {
        const CommandStates on =
            enabledCommands(m_controller->state(DocumentTab(m_tabs->currentIndex()), focusedField()));
        auto enable = [&](const char* name, bool enabled) {
            menus.action(QString::fromLatin1(name))->setEnabled(enabled);
        };

        QAction* send = menus.action(QStringLiteral("MailSend"));
        send->setText(on.sendCancels ? kCancel : kSend);
        send->setShortcuts(on.sendCancels
                               ? QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+.")), QKeySequence(Qt::Key_Escape)}
                               : QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+K"))});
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
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        guarded("[Dlg_Mail] Activate (event)", [&] { Activate(); });
}

void DocumentWindow::Activate()
{
    const bool first = !m_activatedOnce;
    m_activatedOnce = true;
    m_app.MailDlg = this;
    const bool behind = AppliedRefreshGeneration < m_app.RefreshGeneration;
    if (!isSending() && behind)
        refresh();
    // A refresh skipped while sending is dropped, not kept for later.
    AppliedRefreshGeneration = m_app.RefreshGeneration;
    // The tag menu items are shared by every window, and each document has
    // tag names of its own.
    showTagNames();
    if (!isSending())
        enableControls(true);
    showRun();
    m_remove->setEnabled(!isSending() && m_doc->LB_AddrList.hasRecipientSelected());
    // Another window, or the file manager, may have added or removed a list
    // since the window read the folder.
    if (!first)
        m_listFiles->link().rereadLists();
    m_app.UpdateMenus();
}

void DocumentWindow::refresh()
{
    if (!controls::IsSelectable(controls::PopupFormat(), m_doc->PopupFormat))
        m_doc->PopupFormat = 0;
    m_doc->SMTP_HTML = m_doc->PopupFormat;
    showTagNames();
    buildPopupTags(true);
    m_list->applyColumnWidths(RecipientListView::DefaultColumnWidths());
    if (!m_doc->ColumnWidths.isEmpty())
        m_list->applyColumnWidths(m_doc->ColumnWidths);
    m_binding->read();
    m_fileStatus->setPixmap(m_doc->Status_DocumentFileLocked
                                ? pictures::ForRow(RowPicture::IconStop).pixmap(16, 16)
                                : QPixmap());
    m_fileStatus->setToolTip(m_doc->Status_DocumentFileLocked ? QStringLiteral("Schreibgeschützt") : QString());
}

void DocumentWindow::TabPanel1_Change(int tab)
{
    m_doc->TabPanel1 = tab;
    if (tab == 2 && !isSending())
        findChild<QWidget*>(QStringLiteral("ED_SMTPHostAdress"))->setFocus();
    else if (tab == 3)
        m_preview->setFocus();
    Q_EMIT menusChanged();
}

// ---- sending ---------------------------------------------------------------------------------

bool DocumentWindow::refusedWhileListBusy() const
{
    return m_doc->LB_AddrList.refusedWhileBusy();
}

void DocumentWindow::runStarted()
{
    enableControls(false);
    showRun();
    syncLog();
    Q_EMIT menusChanged();
}

void DocumentWindow::runEnded()
{
    showRun();
    showStatus();
    showCounters();
    syncLog();
    if (m_closing)
        return;
    enableControls(true);
    if (m_sender->RunFailedToStart)
        showFailedCheck();
    Q_EMIT menusChanged();
}

void DocumentWindow::showFailedCheck()
{
    // The check names the tab and field to look at.
    m_tabs->setCurrentIndex(m_doc->TabPanel1);
    if (QWidget* field = findChild<QWidget*>(m_doc->FocusedControl)) {
        field->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(field); line && m_doc->FocusedControl == u"ED_From")
            line->selectAll();
    }
    showStatus();
}

void DocumentWindow::showUnsentQuestion(engine::ResumeQuestion* question)
{
    guarded("[Dlg_Mail] UnsentQuestion (event)", [&] {
        // The finished run has already put the caption back to "Senden".
        showRun();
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

void DocumentWindow::MailMenuSchedule()
{
    if (isSending())
        return;
    // The check and the run need the password from the store, as a run
    // started by hand does.
    m_controller->whenPasswordKnown([this] { askSchedule(); });
}

void DocumentWindow::askSchedule()
{
    if (m_scheduleDialog) {
        m_scheduleDialog->raise();
        return;
    }
    if (!m_sender->checkBeforeSchedule()) {
        showFailedCheck();
        return;
    }
    auto* dialog = new ScheduleDialog(engine::Environment::current().now(), this);
    m_scheduleDialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        guarded("[Dlg_Schedule] PB_Ok (event)", [&] {
            // A moment already past closes the dialog without a word.
            m_controller->schedule(dialog->ScheduleDate());
        });
    });
    // open(), not exec(): other windows' runs go on while it waits.
    m_app.ShowDialog(dialog, this, false);
}

void DocumentWindow::MailMenuPartialSending()
{
    if (isSending())
        return;
    auto* dialog = new PartialSendingDialog(m_app.Find_String, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        guarded("[Dlg_PartialSending] PB_Ok (event)", [&] {
            m_app.Find_String = dialog->findString();
            SetStart();
        });
    });
    m_app.ShowDialog(dialog, this, false);
}

void DocumentWindow::SetStart()
{
    // A run may have begun while the dialog was open (a scheduled one).
    if (isSending())
        return;
    RecipientList& list = m_doc->LB_AddrList;
    // An empty search or list does nothing at all.
    if (m_app.Find_String.isEmpty() || list.rowCount() == 0)
        return;
    const int row = engine::SetStart(list, m_app.Find_String);
    m_list->selectFromList();
    if (row < 0) {
        UserInteraction::current().beep();
        return;
    }
    m_list->makeCurrent(row);
    // The marks are statuses like any other: closing asks to keep them, or
    // the next run would send the part already reached once more.
    m_doc->markChanged();
    showCounters();
}

void DocumentWindow::MailMenuTestMode()
{
    m_controller->toggleTestMode();
    // The hidden CK_TestMode box shows the document's test mode.
    m_binding->read();
}

void DocumentWindow::Recipient_MarkAsSent(bool sent)
{
    m_doc->LB_AddrList.Recipient_MarkAsSent(sent);
}

void DocumentWindow::Recipient_Select(int mode)
{
    m_doc->LB_AddrList.Recipient_Select(mode);
    m_list->selectFromList();
    m_remove->setEnabled(m_doc->LB_AddrList.hasRecipientSelected());
}

void DocumentWindow::Recipient_Add()
{
    if (isSending())
        return;
    m_tabs->setCurrentIndex(1);
    m_doc->LB_AddrList.Recipient_Add();
}

void DocumentWindow::Recipient_Remove()
{
    if (isSending())
        return;
    m_doc->LB_AddrList.Recipient_Remove();
    m_list->selectFromList();
}

QWidget* DocumentWindow::focusedTextField() const
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != this)
        return nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

void DocumentWindow::EditCut()
{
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
    if (!f || isSending())
        return;
    if (f == m_log) {
        // The log is the document's and is saved with it: it goes as a
        // whole, not just the view's selection.
        m_doc->ED_Log.clear();
        m_doc->markChanged();
        syncLog();
    } else if (auto* line = qobject_cast<QLineEdit*>(f)) {
        line->del();
    } else if (auto* edit = qobject_cast<QTextEdit*>(f)) {
        edit->textCursor().removeSelectedText();
    }
}

void DocumentWindow::EditSelectAll()
{
    if (isSending())
        return;
    if (QWidget* f = focusedTextField()) {
        QMetaObject::invokeMethod(f, "selectAll");
        return;
    }
    if (m_tabs->currentIndex() == 1 && m_list->hasFocus())
        m_list->selectAll();
}

// ---- tags -------------------------------------------------------------------------------------------

QWidget* DocumentWindow::focusedTagField() const
{
    QWidget* focus = focusedTextField();
    return focus == m_subject || focus == m_body || focus == m_signature ? focus : nullptr;
}

void DocumentWindow::insertTag(const QString& name)
{
    if (isSending())
        return;
    const QString tag = u'[' + name + u']';
    QWidget* field = focusedTagField();
    // The binding writes the edit into the document and marks it changed.
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->insert(tag);
    else if (auto* edit = qobject_cast<QTextEdit*>(field))
        edit->insertPlainText(tag);
}

void DocumentWindow::showTagNames()
{
    m_list->listModel().setOptionalFieldNames(m_doc->Tag_Opt);
    for (int i = 1; i <= 20; ++i)
        m_app.menus().action(QStringLiteral("TagsOpt%1").arg(i))->setText(m_doc->Tag_Opt[size_t(i)]);
}

void DocumentWindow::buildPopupTags(bool withDeliveryTags)
{
    QMenu* menu = m_popupTags->menu();
    menu->clear();
    std::vector<personalise::TagMenuItem> items = personalise::PopupTagsItems(m_doc->Tag_Opt);
    if (withDeliveryTags) {
        items.push_back({true, {}});
        for (const char* name : {"Versandnummer", "Empfängernummer", "Gesamtempfänger"})
            items.push_back({false, QString::fromUtf8(name)});
    }
    for (const personalise::TagMenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(item.name, this, [this, name = item.name] {
            // The pop-up sits beside the body and always writes into it.
            m_body->setFocus();
            insertTag(name);
        });
    }
}

void DocumentWindow::updateTags(bool renameInDocument)
{
    if (renameInDocument) {
        const personalise::TagNames oldNames = m_list->listModel().optionalFieldNames();
        const personalise::TaggedTexts renamed = personalise::renameTagsInDocument(
            {m_doc->ED_Subject, m_doc->ED_Body, m_doc->ED_Signature}, oldNames, m_doc->Tag_Opt);
        if (renamed.ED_Subject != m_doc->ED_Subject || renamed.ED_Body != m_doc->ED_Body
            || renamed.ED_Signature != m_doc->ED_Signature) {
            m_doc->ED_Subject = renamed.ED_Subject;
            m_doc->ED_Body = renamed.ED_Body;
            m_doc->ED_Signature = renamed.ED_Signature;
            m_doc->markChanged();
            m_binding->read();
        }
    }
    buildPopupTags(false);
    showTagNames();
}

void DocumentWindow::EditRenameTags()
{
    if (isSending())
        return;
    RenameTagsDialog dialog(m_doc->Tag_Opt, this);
    connect(&dialog, &RenameTagsDialog::okPressed, this, [this, &dialog] {
        guarded("[Dlg_RenameTags] PB_Ok (event)", [&] {
            const personalise::TagNames names = dialog.names();
            const std::optional<QString> clash = personalise::RenameTags_Conflict(names);
            if (clash) {
                UserInteraction::current().beep();
                m_app.ShowAlert(personalise::RenameTags_ConflictMessage(*clash), false, 1, &dialog);
            } else {
                if (names != m_doc->Tag_Opt) {
                    m_doc->Tag_Opt = names;
                    m_doc->markChanged();
                }
                dialog.accept();
            }
            updateTags(true);
        });
    });
    m_app.ShowDialog(&dialog, this, true);
}

void DocumentWindow::enableConditional()
{
    m_conditional->setEnabled(!isSending() && QApplication::focusWidget() == m_body);
}

void DocumentWindow::PushConditional()
{
    if (isSending())
        return;
    ConditionalDialog dialog(m_doc->Tag_Opt, this);
    if (m_app.ShowDialog(&dialog, this, true) != QDialog::Accepted)
        return;
    guarded("[Dlg_Conditional] PB_Ok (event)", [&] {
        if (const std::optional<QString> statement = dialog.result()) {
            // Replaces the body's selection; the binding stores the edit.
            QTextCursor cursor = m_body->textCursor();
            cursor.insertText(*statement);
            m_body->setTextCursor(cursor);
            m_body->setFocus();
        }
    });
}

// ---- the document file --------------------------------------------------------------------------

bool DocumentWindow::loadDocument()
{
    storage::LoadResult loaded;
    m_list->listModel().setSuspended(true);
    {
        // Every row read reports itself several times; the window reads the
        // whole document once it is in, so nobody needs to hear them.
        const QSignalBlocker quietList(m_doc->LB_AddrList);
        const QSignalBlocker quietDocument(m_doc);
        guarded("[Dlg_Mail] OpenMailFile (method)", [&] { loaded = storage::loadDocument(*m_doc); });
    }
    m_list->listModel().setSuspended(false);
    if (!loaded.ok) {
        UserInteraction::current().ask(Notice(QStringLiteral("Dlg_AlertCantOpenFile"), QStringLiteral("Fehler"),
                                              loaded.message));
        return false;
    }
    if (!loaded.warning.isEmpty()) {
        UserInteraction::current().ask(Notice(QStringLiteral("Dlg_AlertDamagedFile"), QStringLiteral("Warnung"),
                                              loaded.warning));
    }
    // An older file's clear password starts its way into the store at once:
    // a user who saves and closes straight away would otherwise close the
    // window before the store has answered, and the file would keep it.
    m_doc->storePassword();
    if (m_doc->WindowWidth > 0 && m_doc->WindowHeight > 0)
        resize(std::max(m_doc->WindowWidth, minimumWidth()), std::max(m_doc->WindowHeight, minimumHeight()));
    readDocument();
    m_shownLogLength = 0;
    syncLog();
    return true;
}

// ---- DocumentHost ------------------------------------------------------------------------------

void DocumentWindow::commitEdits()
{
    m_list->commitOpenEditor();
}

void DocumentWindow::storeLayout()
{
    m_doc->ColumnWidths = m_list->columnWidths();
    m_doc->WindowWidth = width();
    m_doc->WindowHeight = height();
}

QString DocumentWindow::askSaveFile(const QString& name)
{
    return m_app.AskSaveFile(this, name);
}

bool DocumentWindow::isShownElsewhere(const QString& file) const
{
    DocumentWindow* other = m_app.windowShowing(file);
    return other && other != this;
}

void DocumentWindow::showTab(DocumentTab tab)
{
    m_tabs->setCurrentIndex(int(tab));
}

void DocumentWindow::bringForward()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

// ---- closing ---------------------------------------------------------------------------------------

void DocumentWindow::closeEvent(QCloseEvent* event)
{
    // A long operation over the rows is running in a turn of the event
    // loop; the rows must outlive it. It is cancelled, and the window stays
    // until the user closes it again.
    if (m_doc->LB_AddrList.isBusy()) {
        UserInteraction::current().cancelRequested = true;
        event->ignore();
        return;
    }
    if (!m_controller->mayClose()) {
        event->ignore();
        return;
    }
    guarded("[Dlg_Mail] Close (event)", [&] {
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
    Q_EMIT closed();
}
