#pragma once
// A document's commands without a window: which commands are enabled in
// which state, reading the file, saving (under a new name too, with the old
// name back when the write fails), the close question, the title, starting,
// scheduling and partly resuming a run, and renaming the tags. The window
// calls it and draws what it reports; its dialogs hand their answers back
// through DocumentHost. `brevora --send` starts its run through it as well,
// so both fetch the password and start a run the same way.

#include "engine/MailSender.h"
#include "personalise/TagMerge.h"
#include "platform/UserInteraction.h"
#include "recipients/RecipientList.h"

#include <QObject>
#include <functional>
#include <optional>

class MailDocument;
struct Preferences;
namespace recipients {
class ListLink;
}

/// The tabs of a document window, in their order.
enum class DocumentTab { Message, Recipients, Settings, Preview, Log };

/// The text field with the keyboard focus, as far as the commands care.
enum class FocusedField {
    None, ///< no text field of the window
    Body, ///< the body: tags and conditional statements go there
    SubjectOrSignature, ///< tags go there
    OtherText, ///< any other text field (cut, copy and paste only)
};

/// What the enabling of the commands depends on.
struct DocumentState {
    engine::RunState run = engine::RunState::Idle;
    bool fileLocked = false;
    bool testMode = false;
    DocumentTab tab = DocumentTab::Message;
    /// A recipient row is selected (looked for on the recipients tab only:
    /// the look walks the whole list).
    bool rowSelected = false;
    bool listHasRows = false;
    FocusedField focus = FocusedField::None;
};

/// The enabled state of the document's menu and toolbar commands.
struct CommandStates {
    bool sendCancels = false; ///< MailSend reads "Abbrechen" and cancels the run
    bool save = false; ///< FileSave
    bool selectAll = false; ///< EditSelectAll
    bool clear = false; ///< EditClear
    bool resetStatuses = false; ///< MailMenuResetAllStatus, ToolbarItem_Reset
    bool testMode = false; ///< MailMenuTestMode
    bool testModeChecked = false; ///< MailMenuTestMode's check mark
    bool schedule = false; ///< MailMenuSchedule
    bool partialSending = false; ///< MailMenuPartialSending
    bool renameTags = false; ///< EditRenameTags
    bool newRecipient = false; ///< ListNewRecipientMenu
    bool newList = false; ///< ListNewListMenu
    bool newListFromSelection = false; ///< ListNewListfromSelection
    bool markRows = false; ///< MarkAsSentMenu, MarkAsUnsentMenu
    bool selectByStatus = false; ///< the three items of ListSelectMenu
    bool insertTags = false; ///< the items of EditMenuTags but the date items
    bool editText = false; ///< EditCut, EditCopy, EditPaste
};

/// The enabling rules of a document's commands.
CommandStates enabledCommands(const DocumentState& state);

/// The window's title: the document's name, " | Test Mod" while test mode is
/// on, then " – " and the run's progress while there is one to show.
QString composeWindowTitle(const QString& name, bool testMode, const QString& progress);

/// The question before a reset of every status, or none when no row carries
/// a mark the reset would lose. Its buttons: "Zurücksetzen", "Abbrechen"
/// (the default).
std::optional<Alert> ResetStatusesQuestion(const recipients::StatusCounts& counts);

/// The answers of the save question when a changed document closes, in the
/// order of its buttons.
enum class SaveChangesAnswer { Save, Cancel, DontSave };

/// The controller's verdict on the names the rename dialog hands back.
struct TagNamesCheck {
    /// Why the names are refused (a name that is taken); empty when accepted.
    QString refusal;
    /// The subject, body or signature now carry the new names.
    bool textsRenamed = false;
    bool accepted() const { return refusal.isEmpty(); }
};

/// What the controller needs from whoever shows the document. Headless
/// callers keep the defaults: nothing to hand over, nobody to ask for a file
/// or a moment, so the questions stay unanswered.
class DocumentHost {
public:
    virtual ~DocumentHost() = default;
    /// Hands the document an edit the view still holds (an open cell editor).
    virtual void commitEdits() { }
    /// Stores the view's layout in the document (column widths, window size)
    /// just before it is written.
    virtual void storeLayout() { }
    /// The save dialog proposing `name`; "" when cancelled.
    virtual QString askSaveFile(const QString& name)
    {
        Q_UNUSED(name);
        return {};
    }
    /// Another open document shows the file `file`.
    virtual bool isShownElsewhere(const QString& file) const
    {
        Q_UNUSED(file);
        return false;
    }
    /// Shows `tab`: a question is about to ask about what it shows.
    virtual void showTab(DocumentTab tab) { Q_UNUSED(tab); }
    /// Brings the document forward: a question is about to name it.
    virtual void bringForward() { }
    /// A refused document check: its tab and field are to be shown.
    virtual void showFailedCheck() { }

    /// Dlg_Schedule proposing the quarter hour after `now`; `answer` gets
    /// the moment chosen with OK and is dropped with "Abbrechen".
    virtual void askScheduleMoment(const QDateTime& now, std::function<void(const QDateTime&)> answer)
    {
        Q_UNUSED(now);
        Q_UNUSED(answer);
    }
    /// A question of the document is open already (its answer may come
    /// later): brings it forward and answers true.
    virtual bool raiseOpenQuestion() { return false; }
    /// Dlg_PartialSending; `answer` gets the text with OK and is dropped with
    /// "Abbrechen".
    virtual void askPartialStart(std::function<void(const QString&)> answer) { Q_UNUSED(answer); }
    /// The rows up to `row` were marked sent (-1: no row holds the text):
    /// the view shows the list's selection, and `row` as the current one.
    virtual void showPartialStart(int row) { Q_UNUSED(row); }
    /// Dlg_RenameTags over `names`: every OK hands `check` the names shown
    /// then, and the dialog closes only when it accepts them.
    virtual void askTagNames(const personalise::TagNames& names,
        std::function<TagNamesCheck(const personalise::TagNames&)> check)
    {
        Q_UNUSED(names);
        Q_UNUSED(check);
    }
};

class DocumentController : public QObject {
    Q_OBJECT
public:
    /// Every reference must outlive the controller.
    DocumentController(MailDocument& doc, engine::MailSender& sender, Preferences& prefs, QObject* parent = nullptr);

    /// `host` (not owned) must outlive the controller; nullptr for none.
    void setHost(DocumentHost* host);
    /// The link to a list file whose changes the close question asks about.
    void setListLink(recipients::ListLink* link) { m_listLink = link; }

    /// The state the commands are enabled by, with the view's tab and focus.
    DocumentState state(DocumentTab tab, FocusedField focus) const;
    QString windowTitle() const;

    // ---- the file -------------------------------------------------------------------
    /// Reads `file` into the document; false, after telling the user why,
    /// when it cannot be read. A file read cut off is read with a warning,
    /// and a file that a command-line run is sending is locked.
    bool load(const QString& file);
    /// Save: asks for a file when the document has none or was read cut
    /// off. True when saved.
    bool save();
    /// Save As: always asks; a cancelled dialog or a failed save keeps the
    /// document's file and name.
    bool saveAs();
    /// The close question (and the list question before it); true when the
    /// document may close, false when it is to stay open.
    bool mayClose();
    /// Asks whether to save the changes before closing.
    SaveChangesAnswer askSaveChanges() const;

    // ---- running --------------------------------------------------------------------
    /// Send: cancels a run that is on, else starts one in the document's mode.
    void sendOrCancel();
    /// Starts a run of `mode` once the password is known; runStarted() when
    /// the run is on (the document check may refuse it).
    void startRun(engine::RunMode mode);
    /// Calls `next` once the password is known (from the keyring, or at
    /// once), unless a run is on by then.
    void whenPasswordKnown(std::function<void()> next);
    /// Schedules the run for `when`; runStarted() and true unless the moment
    /// is past.
    bool schedule(const QDateTime& when);
    /// MailMenuSchedule: once the password is known, the document check, then
    /// the question for the moment, and the run is scheduled for its answer.
    void askSchedule();
    /// MailMenuPartialSending: asks for the last recipient an interrupted run
    /// reached and marks the rows up to it sent.
    void askPartialStart();
    /// Marks the rows up to the first one holding `text` as sent; the row, or
    /// -1 (with a beep when no row holds the text; without one for an empty
    /// text or list, and while a run is on or waits).
    int markSentUpTo(const QString& text);

    // ---- commands -------------------------------------------------------------------
    void toggleTestMode();
    /// Resets every status; the title loses the last run's progress. For
    /// scripts and the command line, which ask nobody.
    void resetStatuses();
    /// The window's reset (toolbar, menu, list menu): asks first when rows
    /// are marked sent or failed, since the next run would mail them again.
    /// True when the statuses were reset.
    bool askResetStatuses();
    /// Marks the selected recipients sent (or not sent); nothing while a
    /// run is on, whose rows the marks would overwrite.
    void markSelected(bool sent);
    /// "Alle entfernen": asks, then removes every recipient; nothing while a
    /// run is on or the list is busy. True when the list was emptied.
    bool askRemoveAllRecipients();
    /// An activation with the application's settings changed since the last
    /// refresh (`pending`): true when the view is to show them anew, which
    /// happens only while no run is on or waits (the refresh is dropped
    /// then, not kept for later). A format that can no longer be chosen
    /// falls back to "Reiner Text" first.
    bool takeRefresh(bool pending);
    /// Clear with the focus in the log: the log is the document's and is
    /// saved with it, so it goes as a whole, not just the view's selection.
    void clearLog();
    /// ListNewRecipientMenu: a new row, shown on the recipients tab.
    void addRecipient();
    /// EditRenameTags: asks for the names of the optional tags.
    void askTagNames();
    /// Stores `names` as the document's tag names and renames the tags in the
    /// subject, body and signature; a name that is taken already is refused
    /// with a beep, and nothing is stored.
    TagNamesCheck renameTags(const personalise::TagNames& names);

Q_SIGNALS:
    /// The title's name, test mode or progress changed.
    void titleChanged();
    /// The document was written to `file` (possibly a new name).
    void saved(const QString& file);
    /// A run has started, or waits for its moment.
    void runStarted();

private:
    bool saveTo(const QString& file);
    QString askSaveFile();

    MailDocument& m_doc;
    engine::MailSender& m_sender;
    Preferences& m_prefs;
    DocumentHost m_headless;
    DocumentHost* m_host = &m_headless;
    recipients::ListLink* m_listLink = nullptr;
};
