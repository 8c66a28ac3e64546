#include "DocumentController.h"

#include "engine/Scheduling.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/FileNames.h"
#include "platform/UserInteraction.h"
#include "recipients/ListLink.h"
#include "storage/Controls.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"
#include "storage/RunLock.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSignalBlocker>

namespace {

// A file this user cannot write: read-only to its owner, or to us (another
// owner, a read-only volume).
bool refusesWrites(const QString& file)
{
    const QFileInfo info(file);
    return info.exists() && (files::IsLocked(file) || !info.isWritable());
}

Alert cantSaveAlert()
{
    return Notice(QStringLiteral("Dlg_AlertCantSaveFile"), QStringLiteral("Fehler"),
        QStringLiteral("Kann nicht Datei sichern. [Read only]"));
}

} // namespace

CommandStates enabledCommands(const DocumentState& state)
{
    const bool sending = state.run == engine::RunState::Sending || state.run == engine::RunState::Scheduled;
    const bool onList = state.tab == DocumentTab::Recipients;
    const bool rowSelected = onList && state.rowSelected;
    CommandStates on;
    on.sendCancels = sending;
    on.save = !state.fileLocked;
    on.selectAll = on.clear = on.resetStatuses = on.testMode = on.schedule = on.partialSending = !sending;
    on.renameTags = !sending;
    on.testModeChecked = state.testMode;
    on.newRecipient = on.newList = onList && !sending;
    on.newListFromSelection = onList && !sending && rowSelected;
    on.markRows = rowSelected;
    on.selectByStatus = onList && state.listHasRows;
    on.insertTags = !sending && (state.focus == FocusedField::Body || state.focus == FocusedField::SubjectOrSignature);
    on.editText = state.focus != FocusedField::None;
    return on;
}

QString composeWindowTitle(const QString& name, bool testMode, const QString& progress)
{
    QString title = name;
    if (testMode)
        title += QStringLiteral(" | Test Mod");
    if (!progress.isEmpty())
        title += QStringLiteral(" – ") + progress;
    return title;
}

std::optional<Alert> ResetStatusesQuestion(const recipients::StatusCounts& counts)
{
    if (counts.marked() == 0)
        return std::nullopt;
    const QLocale locale;
    Alert alert;
    alert.objectName = QStringLiteral("Dlg_AlertResetStatus");
    alert.title = QStringLiteral("Status zurücksetzen");
    alert.text = QStringLiteral("Den Status aller %1 Empfänger zurücksetzen? %2 sind als gesendet markiert und würden "
                                "beim nächsten Senden erneut angeschrieben.")
                     .arg(locale.toString(counts.total()), locale.toString(counts.sent));
    alert.buttons = {QStringLiteral("Zurücksetzen"), QStringLiteral("Abbrechen")};
    alert.defaultButton = 1;
    return alert;
}

DocumentController::DocumentController(
    MailDocument& doc, engine::MailSender& sender, Preferences& prefs, QObject* parent)
    : QObject(parent)
    , m_doc(doc)
    , m_sender(sender)
    , m_prefs(prefs)
{
    // A run stopped for its journal has no other record of who was sent.
    connect(&m_sender, &engine::MailSender::runEnded, this, [this] {
        if (m_sender.stoppedForJournal() && !m_doc.filePath.isEmpty())
            save();
    });
}

void DocumentController::setHost(DocumentHost* host)
{
    m_host = host ? host : &m_headless;
}

DocumentState DocumentController::state(DocumentTab tab, FocusedField focus) const
{
    const recipients::RecipientList& list = m_doc.recipientList;
    DocumentState state;
    state.run = m_sender.runState();
    state.fileLocked = m_doc.fileLocked;
    state.testMode = m_doc.testMode;
    state.tab = tab;
    state.rowSelected = tab == DocumentTab::Recipients && list.firstSelected() >= 0;
    state.listHasRows = list.rowCount() > 0;
    state.focus = focus;
    return state;
}

QString DocumentController::windowTitle() const
{
    return composeWindowTitle(m_doc.displayName, m_doc.testMode, m_doc.runProgress);
}

// ---- the file ------------------------------------------------------------------------

bool DocumentController::load(const QString& file)
{
    m_doc.filePath = file;
    m_doc.displayName = QFileInfo(file).fileName();
    storage::LoadResult loaded;
    {
        // Every row read reports itself several times; the view reads the
        // whole document once it is in, so nobody needs to hear them.
        const QSignalBlocker quietList(m_doc.recipientList);
        const QSignalBlocker quietDocument(m_doc);
        guarded("[Dlg_Mail] OpenMailFile (method)", [&] { loaded = storage::loadDocument(m_doc); });
    }
    if (!loaded.ok) {
        UserInteraction::current().ask(
            Notice(QStringLiteral("Dlg_AlertCantOpenFile"), QStringLiteral("Fehler"), loaded.message));
        return false;
    }
    if (!loaded.warning.isEmpty()) {
        UserInteraction::current().ask(
            Notice(QStringLiteral("Dlg_AlertDamagedFile"), QStringLiteral("Warnung"), loaded.warning));
    }
    // An older file's clear password starts its way into the store at once:
    // a user who saves and closes straight away would otherwise close the
    // document before the store has answered, and the file would keep it.
    m_doc.storePassword();
    // A command-line run is sending this file and will save it when it ends:
    // a save from here would write over the statuses it records.
    if (storage::RunLock::isHeldElsewhere(m_doc.filePath)) {
        m_doc.fileLocked = true;
        m_doc.showStatusMessage(storage::RunLock::busyMessage(), StatusKind::Error);
    }
    return true;
}

QString DocumentController::askSaveFile()
{
    return m_host->askSaveFile(storage::ProposedSaveName(m_doc.subject, m_doc.displayName));
}

bool DocumentController::save()
{
    // A file read cut off is replaced only where the user says so: a plain
    // save would make its lost lines permanent.
    QString file = m_doc.fileCutOff ? QString() : m_doc.filePath;
    if (file.isEmpty())
        file = askSaveFile();
    if (file.isEmpty())
        return false;
    return saveTo(file);
}

bool DocumentController::saveAs()
{
    const QString file = askSaveFile();
    if (file.isEmpty())
        return false;
    return saveTo(file);
}

bool DocumentController::saveTo(const QString& file)
{
    m_host->commitEdits();
    // Two windows on one file would each write over the other's work.
    if (m_host->isShownElsewhere(file)) {
        UserInteraction::current().ask(Notice(QStringLiteral("Dlg_AlertFileOpenElsewhere"), QStringLiteral("Fehler"),
            QStringLiteral("Die Datei \"%1\" ist in einem anderen Fenster geöffnet und kann hier nicht "
                           "gesichert werden.")
                .arg(QFileInfo(file).fileName())));
        return false;
    }
    if (refusesWrites(file)) {
        UserInteraction::current().ask(cantSaveAlert());
        return false;
    }
    const QString oldFile = m_doc.filePath;
    const QString oldName = m_doc.displayName;
    m_doc.filePath = file;
    m_doc.displayName = QFileInfo(file).fileName();
    m_host->storeLayout();
    storage::SaveResult written;
    guarded("[Dlg_Mail] SaveMailFile (method)", [&] { written = storage::saveDocument(m_doc, m_prefs); });
    if (!written.ok) {
        // The document keeps its old name and its changes.
        m_doc.filePath = oldFile;
        m_doc.displayName = oldName;
        UserInteraction::current().ask(written.locked
                ? cantSaveAlert()
                : Notice(QStringLiteral("Dlg_AlertSaveError"), QStringLiteral("Fehler"),
                    QString(written.message).replace(u'\r', u'\n')));
        Q_EMIT titleChanged();
        return false;
    }
    Q_EMIT titleChanged();
    Q_EMIT saved(file);
    return true;
}

// ---- closing -------------------------------------------------------------------------

SaveChangesAnswer DocumentController::askSaveChanges() const
{
    Alert alert;
    alert.objectName = QStringLiteral("Dlg_AlertSaveChanges");
    // Quitting asks window after window, not necessarily the one in front:
    // the question names its document.
    alert.title = windowTitle();
    alert.text = QStringLiteral("Sollen Änderungen vor dem Schließen gesichert werden?");
    alert.buttons = {QStringLiteral("Sichern"), QStringLiteral("Abbrechen"), QStringLiteral("Nicht sichern")};
    alert.defaultButton = int(SaveChangesAnswer::Save);
    alert.beeps = true;
    switch (UserInteraction::current().ask(alert)) {
    case int(SaveChangesAnswer::Save):
        return SaveChangesAnswer::Save;
    case int(SaveChangesAnswer::Cancel):
        return SaveChangesAnswer::Cancel;
    default:
        return SaveChangesAnswer::DontSave;
    }
}

bool DocumentController::mayClose()
{
    bool keepOpen = false;
    guarded("[Dlg_Mail] CancelClose (event)", [&] {
        if (m_prefs.isAEVDriven)
            return;
        m_host->commitEdits();
        if (m_listLink && m_doc.recipientList.Push_UpdateAddrList) {
            m_host->showTab(DocumentTab::Recipients);
            // Cancelled, the document stays open even when it has no unsaved
            // changes of its own: the list's changes are still unwritten.
            if (m_listLink->askUpdateListChanges() == recipients::ListUpdateAnswer::Cancel) {
                keepOpen = true;
                return;
            }
        }
        if (m_doc.unsavedChanges) {
            m_host->bringForward();
            switch (askSaveChanges()) {
            case SaveChangesAnswer::Save:
                // A locked file takes no changes: they go to a file the user
                // names. Either save clears unsavedChanges only when it wrote.
                if (m_doc.fileLocked || refusesWrites(m_doc.filePath))
                    saveAs();
                else
                    save();
                break;
            case SaveChangesAnswer::DontSave:
                m_doc.unsavedChanges = false;
                break;
            case SaveChangesAnswer::Cancel:
                break;
            }
        }
        keepOpen = m_doc.unsavedChanges;
    });
    return !keepOpen;
}

// ---- running -------------------------------------------------------------------------

void DocumentController::sendOrCancel()
{
    if (m_doc.recipientList.refusedWhileBusy())
        return;
    if (m_sender.isSending()) {
        m_sender.cancel();
        return;
    }
    m_host->commitEdits();
    startRun(engine::RunModeOf(m_doc));
}

void DocumentController::startRun(engine::RunMode mode)
{
    m_sender.SendRetries = 0;
    whenPasswordKnown([this, mode] {
        m_sender.send(mode, true);
        if (m_sender.isSending())
            Q_EMIT runStarted();
    });
}

void DocumentController::whenPasswordKnown(std::function<void()> next)
{
    // The keyring may answer after the document has closed, or after a run
    // started meanwhile from another command.
    QPointer<DocumentController> self(this);
    m_doc.fetchPassword([self, next = std::move(next)] {
        if (self && !self->m_sender.isSending())
            next();
    });
}

bool DocumentController::schedule(const QDateTime& when)
{
    if (!m_sender.schedule(when))
        return false;
    Q_EMIT runStarted();
    return true;
}

void DocumentController::askSchedule()
{
    if (m_sender.isSending())
        return;
    // The check and the run need the password from the store, as a run
    // started by hand does.
    whenPasswordKnown([this] {
        // Chosen twice before the store answered: one question is enough.
        if (m_host->raiseOpenQuestion())
            return;
        if (!m_sender.checkBeforeSchedule()) {
            m_host->showFailedCheck();
            return;
        }
        QPointer<DocumentController> self(this);
        m_host->askScheduleMoment(engine::Environment::current().now(), [self](const QDateTime& when) {
            // A moment already past closes the question without a word.
            if (self)
                guarded("[Dlg_Schedule] PB_Ok (event)", [&] { self->schedule(when); });
        });
    });
}

void DocumentController::askPartialStart()
{
    if (m_sender.isSending())
        return;
    QPointer<DocumentController> self(this);
    m_host->askPartialStart([self](const QString& text) {
        if (self)
            guarded("[Dlg_PartialSending] PB_Ok (event)", [&] { self->markSentUpTo(text); });
    });
}

int DocumentController::markSentUpTo(const QString& text)
{
    // A run may have begun while the question was open (a scheduled one).
    if (m_sender.isSending())
        return -1;
    recipients::RecipientList& list = m_doc.recipientList;
    // An empty search or list does nothing at all.
    if (text.isEmpty() || list.rowCount() == 0)
        return -1;
    const int row = engine::SetStart(list, text);
    // The marks are statuses like any other: closing asks to keep them, or
    // the next run would send the part already reached once more.
    if (row < 0)
        UserInteraction::current().beep();
    else
        m_doc.markChanged();
    m_host->showPartialStart(row);
    return row;
}

// ---- commands ------------------------------------------------------------------------

void DocumentController::toggleTestMode()
{
    if (m_sender.isSending())
        return;
    m_doc.testMode = !m_doc.testMode;
    m_doc.markChanged();
    Q_EMIT titleChanged();
}

void DocumentController::resetStatuses()
{
    if (m_sender.isSending())
        return;
    m_doc.recipientList.resetStatuses();
    m_doc.runProgress.clear();
    Q_EMIT titleChanged();
}

bool DocumentController::askResetStatuses()
{
    if (m_sender.isSending() || m_doc.recipientList.refusedWhileBusy())
        return false;
    const recipients::RecipientList& list = m_doc.recipientList;
    if (const std::optional<Alert> question = ResetStatusesQuestion(list.statusCounts())) {
        if (UserInteraction::current().ask(*question) != 0)
            return false;
    }
    resetStatuses();
    return true;
}

void DocumentController::markSelected(bool sent)
{
    if (m_sender.isSending())
        return;
    m_doc.recipientList.Recipient_MarkAsSent(sent);
}

bool DocumentController::askRemoveAllRecipients()
{
    recipients::RecipientList& list = m_doc.recipientList;
    if (m_sender.isSending() || list.refusedWhileBusy() || list.rowCount() == 0)
        return false;
    Alert alert;
    alert.objectName = QStringLiteral("Dlg_AlertRemoveAll");
    alert.text = QStringLiteral("Wollen Sie wirklich alle Empfänger entfernen?");
    alert.buttons = {QStringLiteral("Ja"), QStringLiteral("Nein")};
    // A scheduled run may have started while the question was open.
    if (UserInteraction::current().ask(alert) != 0 || m_sender.isSending())
        return false;
    list.Recipient_RemoveAll();
    return true;
}

bool DocumentController::takeRefresh(bool pending)
{
    if (!pending || m_sender.isSending())
        return false;
    if (!controls::IsSelectable(controls::mailFormat(), int(m_doc.mailFormat)))
        m_doc.mailFormat = MailFormat::PlainText;
    return true;
}

void DocumentController::clearLog()
{
    // A run writes on into the log.
    if (m_sender.isSending())
        return;
    m_doc.logText.clear();
    m_doc.markChanged();
}

void DocumentController::addRecipient()
{
    if (m_sender.isSending())
        return;
    m_host->showTab(DocumentTab::Recipients);
    m_doc.recipientList.Recipient_Add();
}

void DocumentController::askTagNames()
{
    if (m_sender.isSending())
        return;
    m_host->askTagNames(m_doc.optionalTagNames, [this](const personalise::TagNames& names) { return renameTags(names); });
}

TagNamesCheck DocumentController::renameTags(const personalise::TagNames& names)
{
    TagNamesCheck check;
    if (const std::optional<QString> clash = personalise::RenameTags_Conflict(names)) {
        UserInteraction::current().beep();
        check.refusal = personalise::RenameTags_ConflictMessage(*clash);
        return check;
    }
    if (names == m_doc.optionalTagNames)
        return check;
    const personalise::TagNames oldNames = m_doc.optionalTagNames;
    m_doc.optionalTagNames = names;
    const personalise::TaggedTexts renamed = personalise::renameTagsInDocument(
        {m_doc.subject, m_doc.body, m_doc.signature}, oldNames, names);
    check.textsRenamed = renamed.subject != m_doc.subject || renamed.body != m_doc.body
        || renamed.signature != m_doc.signature;
    m_doc.subject = renamed.subject;
    m_doc.body = renamed.body;
    m_doc.signature = renamed.signature;
    m_doc.markChanged();
    return check;
}
