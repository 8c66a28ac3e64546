#pragma once
// The sending side of a document: starts a run, deals the recipients out
// over the SMTP connections, answers the connections through the interface
// handler (locking, marking and counting recipients, the log and the status
// line) and ends the run when every connection has finished.
//
// The same object sits behind the window's Send button, the command line's
// --send and the scripting interface; it needs no window.

#include "engine/AttachmentCopies.h"
#include "engine/ConnectionLog.h"
#include "engine/ResumeQuestion.h"
#include "engine/Pop3Login.h"
#include "engine/RunSetup.h"
#include "engine/SmtpConnection.h"
#include "engine/RunObserver.h"
#include "recipients/RecipientList.h"
#include "storage/DeliveryJournal.h"
#include "storage/RunLock.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class MailDocument;
struct Preferences;

namespace engine {

/// Where a document's sending stands.
enum class RunState {
    Idle,      ///< no run: Send starts one
    Scheduled, ///< waiting for the moment a scheduled run starts
    Sending,   ///< a run is on
    Asking,    ///< a run has ended and the unsent question waits for its answer
};

/// The status line a run leaves when it ends by itself: "Mail erfolgreich
/// versandt!" only when every recipient of the run was sent; with failed
/// recipients, or with unsent ones while the line still reads as a success,
/// the figures ("8 von 10 Nachrichten gesendet, 2 fehlerhaft.") as a
/// warning. Empty when the line is to stay as it is: a connection's own
/// error says more than the figures.
struct StatusLine {
    QString text;
    StatusKind kind = StatusKind::Normal;
};
StatusLine RunEndStatus(int sent, int failed, int total, const QString& shown);

/// Why the last Send did not start although the document was fine: the
/// document was left exactly as it was.
enum class RunRefusal {
    None,
    SendingElsewhere,   ///< another run holds the document's run lock
    JournalUnwritable,  ///< the delivery journal cannot be created or written
};

class MailSender : public QObject,
                   public RunObserver,
                   public SmtpDocumentView,
                   public Pop3DocumentView {
    Q_OBJECT
public:
    /// `prefs` (the application's settings) must outlive the sender; a run
    /// raises its report number and stores the unsent question's answers.
    MailSender(MailDocument& doc, Preferences& prefs, QObject* parent = nullptr);
    ~MailSender() override;

    // ---- the run's fields ------------------------------------------------------
    std::vector<personalise::DeliveryEntries> entriesByConnection;                      ///< [connection] delivery entries
    std::vector<std::unique_ptr<SmtpConnection>> SMTPSocket;    ///< [connection]; index 0 unused
    std::unique_ptr<Pop3Login> POPSocket;                  ///< the run's own POP3 log-in
    int totalEntries = 0;
    int SMTP_TotalMailSent = 0;
    /// Checked, unsent recipients the run left out for their address.
    int InvalidAddressCount = 0;
    /// The same with the rows that have no address, or one without "@".
    int SkippedAddressCount = 0;
    QString msgSubject;
    QString msgBody;
    QString msgSig;
    QString StyledTextHTMLCode; ///< HTML of a styled body (format 4)
    QString StyledTextSigCode;  ///< HTML of a styled signature (format 4)
    bool POP_Connected = false;
    int Report_Stage = 0;
    QDateTime Report_StartDate;
    QDateTime Report_EndDate;
    /// The rows of this run that are "Failed", each once.
    int Report_ErrorCount() const { return int(m_failedRows.size()); }
    int Report_ConnectionDropsCount = 0;
    int Report_ConnectionStreamsCount = 0;
    bool isCancelled = false;
    bool isDeliveriesDone = true;
    int SendRetries = 0;
    QString Report_Body;    ///< the report text last composed (CR LF line ends)
    QString DeliveryStatus; ///< sent/failed/total of the last composed report
    /// The moment of the scheduled run (kept after the run).
    QDateTime ScheduleDate;
    /// Ticks every minute while a run is scheduled.
    QTimer TimerSchedule;
    /// The mode of the scheduled run, taken when it was scheduled.
    RunMode ScheduledMode = NormalRun;
    /// The unsent-messages question while it is open (else null).
    std::unique_ptr<ResumeQuestion> UnsentQuestion;

    // ---- what the window shows of a run ------------------------------------------
    /// The caption of the Send button: "Abbrechen" while a run is on or
    /// waits for its moment (the button then cancels), else "Senden".
    QString PushSendCancel() const;
    bool SMTP_ProgressBarVisible = false;
    int SMTP_ProgressBarValue = 0;
    int SMTP_ProgressBarMaximum = 0;

    /// Messages marked sent since the application started.
    static int Status_MailSentSinceLaunch;

    /// The test or report message (entry row -1) was accepted in this run.
    bool TestMessageAccepted = false;
    /// The last run ended before it could send: the document check failed
    /// (endWithError) or the POP3 log-in was refused or failed.
    bool RunFailedToStart = false;
    /// Why the last Send was refused before it touched the document.
    RunRefusal lastRefusal() const { return m_refusal; }
    /// The last run was stopped because its journal could not be written:
    /// the document file is then the only record of who was sent.
    bool stoppedForJournal() const { return m_stoppedForJournal; }

    // ---- steps filled in by the message composer --------------------------------
    /// Turns styled text (format 4) into HTML.
    std::function<QString(const QString& text, const QByteArray& style)> StyledTextToHTML;
    /// Fetches the web page of format 3 and calls connectServers when it has
    /// arrived (or endWithError when it cannot be had). WebPageFetch::Fetch
    /// unless replaced.
    std::function<void(MailSender& sender, const QString& address)> FetchWebPage;

    RunState runState() const { return m_runState; }
    /// A run is on or waits for its moment: Send cancels it.
    bool isSending() const { return m_runState == RunState::Sending || m_runState == RunState::Scheduled; }
    ConnectionLog& Log() { return m_log; }
    /// The document the run belongs to (its body, status line and log).
    MailDocument& Document() { return m_doc; }
    const Preferences& Prefs() const { return m_prefs; }

    // ---- operations ------------------------------------------------------------------
    /// Starts a run: mode 2 normal, 0 test. Refused while a run is on or the
    /// unsent question is open, so one document never runs two runs at once.
    void send(int mode, bool checkData);
    void prepare();
    /// The attachments' encoded copies for this run (part of prepare).
    void encodeAttachments();
    void connectServers();
    void connectSmtp();
    /// Opens the run's POP3 log-in; its success starts connectSmtp.
    void connectPop();
    void endWithError();
    /// The finish check: ends the run once every connection has finished.
    void finish();
    /// Cancels the run: every connection stops at once.
    void cancel();
    /// Cancels the run for a document that is closing: as cancel, but
    /// no delivery report is mailed, since its connection would not outlive
    /// the document.
    void abandon();
    /// Starts the report run: one connection mails the report.
    void mailReport();
    /// Composes Report_Body and DeliveryStatus for the run (and raises the
    /// report number).
    void createReport();
    /// The scheduling command's check: collects the recipients and checks
    /// the document. True when the schedule dialog may open.
    bool checkBeforeSchedule();
    /// Schedules a run for `when`, a test run while the document's test mode
    /// is on; false (and nothing scheduled) for a minute already past. The
    /// document shows the sending state until then.
    bool schedule(const QDateTime& when);
    bool isScheduled() const { return m_runState == RunState::Scheduled; }
    /// What every message of the run is composed from.
    compose::ComposeSnapshot composeSnapshot() const;

    // ---- RunObserver --------------------------------------------------------------
    /// Marks the row "*"; a row already "Sent" is left alone.
    void lockRecipient(int row) override;
    bool isRecipientLocked(int row) override;
    void updateStatusMessage(const QString& text, StatusKind kind) override;
    void logConnection(const QString& text, int connection) override;
    void setReportStage(int stage) override { Report_Stage = stage; }
    int reportStage() override { return Report_Stage; }
    bool isDeliveryDone() override { return isDeliveriesDone; }
    void connectionDropped() override { ++Report_ConnectionDropsCount; }
    /// Marks the row "Failed"; a row already "Sent" is left alone.
    void recipientFailed(int row) override;
    void connectionFinished() override { finish(); }
    void setTotalRetries(int count) override { SendRetries = count; }
    void messageSent(int row, bool updateTitle) override;
    bool isPopConnected() override { return POP_Connected; }
    void setProgress(int value, int maximum) override;
    void previewMessage(int connection, int pointer) override;

    // ---- SmtpDocumentView ----------------------------------------------------------------
    Authentication authentication() const override;
    bool isPOPConnected() const override { return POP_Connected; }
    QString Pop_IntervalText() const override;
    QString statusMessage() const override;

    // ---- Pop3DocumentView ------------------------------------------------------------------
    QString POP_AccountID() const override;
    QString POP_Password() const override;
    void setPOPConnected(bool connected) override { POP_Connected = connected; }
    void POP_ShowStatus(const QString& text, StatusKind kind) override;
    void POP_Log(const QString& text) override { m_log.Log_Connection(text, 0); }
    void POP_LoggedIn() override;
    void POP_Refused() override;

Q_SIGNALS:
    /// The run has ended (cleaned up, or refused by the document check). A
    /// run that resumes from the unsent question has not ended.
    void runEnded();
    /// The unsent question has opened; whoever shows it answers it. Without
    /// an answer its countdown decides.
    void unsentQuestionOpened(ResumeQuestion* question);
    void progressChanged();

private:
    bool isListRow(int row) const;
    /// The list row `row` is marked "Sent": nothing in a run changes it again.
    bool isSentRow(int row) const;
    void fetchWebPage();
    void stopConnections();
    /// Stops every connection and lets go of it once its own event is over.
    void retireConnections();
    void cleanUp();
    void askAboutUnsent();
    void TimerSchedule_Action();
    /// A row's final status of this run: shown on the row, appended to the
    /// delivery journal, and the document marked changed.
    void setFinalStatus(int row, const QString& status, recipients::RowPicture picture);
    /// The run lock and a writable journal, before anything of the document
    /// changes; false (and the run ended) when either is missing.
    bool admitRun();
    void refuseRun(RunRefusal reason, const QString& message);
    /// A failed journal write stops the run, logged and shown once.
    void noteJournalWrite(bool written);
    void finishCleanUp();
    /// The figures of a run (or of a scheduled run's wait) start from nothing.
    void startRunFigures();
    /// Every end of a run, started or refused: the schedule timer stops, the
    /// journal and the daily log file are closed, and runEnded() is emitted.
    void endRun();

    MailDocument& m_doc;
    Preferences& m_prefs;
    RunState m_runState = RunState::Idle;
    storage::DeliveryJournal m_journal;
    storage::RunLock m_runLock; // held from the start of a run to its end
    RunRefusal m_refusal = RunRefusal::None;
    bool m_journalFailed = false; // reported once per run
    bool m_stoppedForJournal = false;
    bool m_reportComposed = false; // Report_Body is this run's
    std::set<int> m_failedRows;   // rows this run marked "Failed" and has not sent since
    ConnectionLog m_log;
    AttachmentCopies m_attachmentCopies; // the encoded copies live as long as the document
    QTimer m_finishTimer; // SMTP_Finish: the clean-up at the next turn of the loop
    bool m_inFinish = false;
};

} // namespace engine
