#include "MailSender.h"

#include "compose/InternetCharsets.h"
#include "compose/PreparedTexts.h"
#include "compose/PlainTextLayout.h"
#include "engine/DeliveryReport.h"
#include "engine/PersonalisedMessageWriter.h"
#include "engine/ReportMessageWriter.h"
#include "engine/WebPageFetch.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/Text.h"
#include "platform/UserInteraction.h"

#include <QLocale>
#include "storage/Controls.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

namespace engine {

using namespace recipients;

int MailSender::Status_MailSentSinceLaunch = 0;

namespace {
QString withoutNul(QString text)
{
    return text.remove(QChar(0));
}

const QString kCountPattern = QStringLiteral("###,###,###,###");

} // namespace

StatusLine RunEndStatus(int sent, int failed, int total, const QString& shown)
{
    if (sent >= total)
        return {kMailSentStatus, StatusKind::Normal};
    if (failed == 0 && !text::Equal(shown, kMailSentStatus))
        return {};
    const QLocale locale;
    return {QStringLiteral("%1 von %2 Nachrichten gesendet, %3 fehlerhaft.")
                .arg(locale.toString(sent), locale.toString(total), locale.toString(failed)),
        StatusKind::Warning};
}

MailSender::MailSender(MailDocument& doc, Preferences& prefs, QObject* parent)
    : QObject(parent), m_doc(doc), m_prefs(prefs), m_log(doc)
{
    FetchWebPage = &WebPageFetch::Fetch;
    entriesByConnection.assign(size_t(Environment::current().constants.MaxConnections) + 1, personalise::DeliveryEntries());
    connect(&TimerSchedule, &QTimer::timeout, this, [this] {
        guarded("[Dlg_Mail] TimerSchedule (event)", [this] { TimerSchedule_Action(); });
    });
    m_finishTimer.setSingleShot(true);
    connect(&m_finishTimer, &QTimer::timeout, this, [this] {
        guarded("[SMTP_Finish] Action (event)", [this] { cleanUp(); });
    });
}

MailSender::~MailSender()
{
    // No connection or timer outlives the document.
    stopConnections();
}

bool MailSender::isListRow(int row) const
{
    return row >= 0 && row < m_doc.recipientList.rowCount();
}

bool MailSender::isSentRow(int row) const
{
    return m_doc.recipientList.rowStatus(row) == RowStatus::Sent;
}

void MailSender::stopConnections()
{
    for (auto& socket : SMTPSocket)
        if (socket)
            socket->conversation().abandon();
}

void MailSender::retireConnections()
{
    // A connection may be the caller (its finish leads here): it is deleted
    // once its event is over, never underneath itself.
    for (auto& socket : SMTPSocket) {
        if (!socket)
            continue;
        socket->conversation().abandon();
        socket.release()->deleteLater();
    }
    SMTPSocket.clear();
}

QString MailSender::PushSendCancel() const
{
    return isSending() ? QStringLiteral("Abbrechen") : QStringLiteral("Senden");
}

// ---- starting a run ------------------------------------------------------------

void MailSender::send(int mode, bool checkData)
{
    guarded("[Dlg_Mail] Mail_Send (method)", [&] {
        // One document never runs two runs at once.
        if (m_runState != RunState::Idle)
            return;
        if (!admitRun())
            return;
        m_runState = RunState::Sending;
        startRunFigures();
        TestMessageAccepted = false;
        RunFailedToStart = false;
        m_doc.showStatusMessage(QStringLiteral("Leerlauf ..."), StatusKind::Normal);

        RecipientCollections rc;
        guarded("[Dlg_Mail] Mail_PrepareRCPTList (method)", [&] {
            rc = prepareRecipientCollections(m_doc, m_prefs, mode, Environment::current().constants.MaxConnections);
        });
        entriesByConnection = std::move(rc.entriesByConnection);
        totalEntries = rc.totalEntries;
        SMTP_TotalMailSent = 0;
        InvalidAddressCount = int(rc.invalidAddressRows.size());
        SkippedAddressCount = rc.skippedRows();

        bool ok = true;
        if (checkData)
            guarded("[Dlg_Mail] Mail_CheckData (method)",
                    [&] { ok = checkDocument(m_doc, m_prefs, totalEntries, m_log); });
        if (!ok) {
            endWithError();
            return;
        }
        m_doc.logText.clear();
        for (const int row : rc.invalidAddressRows)
            m_log.Log_Connection(QStringLiteral(" ~ Status: Ungültige Adresse übersprungen: ")
                                     + text::BlankControls(m_doc.recipientList.cell(row, kAddress))
                                     + QStringLiteral(" [") + QString::number(row + 1) + QStringLiteral("]\r"),
                                 0);
        if (SkippedAddressCount > 0)
            m_log.Log_Connection(QStringLiteral(" ~ Status: %1 Empfänger ohne gültige Adresse übersprungen (leer oder "
                                                "ungültig)\r")
                                     .arg(SkippedAddressCount),
                                 0);
        LogSkippedCustomHeaders(m_prefs, m_log);
        // Statuses changed since the last save (reset, marked, an earlier
        // run) go into the journal first: after a crash the run's lines
        // then apply to what the run started from, not to the file's.
        if (m_doc.unsavedChanges && !m_doc.filePath.isEmpty())
            noteJournalWrite(m_journal.recordStart(m_doc.filePath, m_doc.recipientList));
        // "[Versandnummer]" names the run to come, counted past any run
        // another process has finished since the settings were read.
        m_prefs.catchUpDeliveryNumber();
        SMTP_ProgressBarValue = SMTP_ProgressBarMaximum = 0;
        SMTP_ProgressBarVisible = true;
        Report_Stage = 0;
        POP_Connected = false;
        isDeliveriesDone = false;
        prepare();
        if (m_doc.mailFormat == MailFormat::WebPage)
            fetchWebPage();
        else
            connectServers();
    });
}

bool MailSender::admitRun()
{
    m_refusal = RunRefusal::None;
    // A document never saved has no file another run could send, and nothing
    // to reopen after a crash.
    if (m_doc.filePath.isEmpty())
        return true;
    const storage::RunLock::Outcome lock = m_runLock.acquire(m_doc.filePath);
    if (lock == storage::RunLock::Outcome::HeldElsewhere) {
        refuseRun(RunRefusal::SendingElsewhere, storage::RunLock::busyMessage());
        return false;
    }
    // Without its journal a crash would forget who was sent, and the next
    // run would mail them again. A folder that takes no lock file takes no
    // journal either.
    if (lock == storage::RunLock::Outcome::CannotWrite || !m_journal.open(m_doc.filePath)) {
        refuseRun(RunRefusal::JournalUnwritable,
                  QStringLiteral("Das Zustellprotokoll \"%1\" kann nicht angelegt oder geschrieben werden. "
                                 "Ohne Zustellprotokoll wird nicht gesendet: Prüfen Sie den Ordner des Dokuments "
                                 "und den freien Speicherplatz.")
                      .arg(storage::DeliveryJournal::PathFor(m_doc.filePath)));
        return false;
    }
    return true;
}

void MailSender::refuseRun(RunRefusal reason, const QString& message)
{
    m_refusal = reason;
    RunFailedToStart = true;
    m_doc.showStatusMessage(message, StatusKind::Error);
    m_log.Log_Connection(QStringLiteral(" ~ Status: ") + message + u'\r', 0);
    endRun();
}

void MailSender::fetchWebPage()
{
    // The page address is the first line of the body, or of the text after
    // the start marker.
    const QString address = text::Trim(text::NthField(text::ToCR(compose::TextAfterStartMarker(m_doc.body)), QStringLiteral("\r"), 1));
    if (!FetchWebPage) {
        m_doc.showStatusMessage(QStringLiteral("Fehler - Webseiten können noch nicht gesendet werden."), StatusKind::Error);
        endWithError();
        return;
    }
    FetchWebPage(*this, address);
}

void MailSender::prepare()
{
    guarded("[Dlg_Mail] Mail_Prepare (method)", [&] {
        if (m_doc.mailFormat == MailFormat::StyledText && StyledTextToHTML) {
            m_doc.showStatusMessage(QStringLiteral("Stil Text kodieren..."), StatusKind::Normal);
            StyledTextHTMLCode = StyledTextToHTML(m_doc.body, m_doc.bodyStyle);
            StyledTextSigCode = StyledTextToHTML(m_doc.signature, QByteArray());
        }
        msgSubject = withoutNul(m_doc.subject);
        encodeAttachments();
        if (m_doc.mailFormat == MailFormat::WebPage) {
            // The body is the page, fetched before the connections open.
            msgBody.clear();
            msgSig.clear();
            return;
        }
        QString body = m_doc.body;
        if (body.contains(compose::kStartMarker, Qt::CaseInsensitive))
            body = compose::TextAfterStartMarker(body);
        msgBody = withoutNul(compose::RemoveTrailingSpaces(body));
        msgSig = withoutNul(compose::RemoveTrailingSpaces(m_doc.signature));

        const QString start = compose::HTML_GetStartTagFromCode(msgBody);
        const qsizetype at = msgBody.indexOf(start, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            // The HTML part starts right at its start tag.
            const QString html = compose::RemoveHeadingSpaces(compose::TextAfterStartMarker(msgBody.mid(at + start.size())));
            msgBody = msgBody.left(at) + start + html;
        }
    });
}

void MailSender::encodeAttachments()
{
    if (m_doc.attachments.empty())
        return;
    m_doc.showStatusMessage(QStringLiteral("Anhang kodieren ..."), StatusKind::Normal);
    // A file that cannot be read is named, and the run goes on with the others.
    for (const QString& problem : m_attachmentCopies.encode(m_doc.attachments, m_doc.attachmentEncoding)) {
        m_doc.showStatusMessage(problem, StatusKind::Error);
        m_log.Log_Connection(QStringLiteral("*** ERROR ") + problem + u'\r', 0);
    }
}

void MailSender::connectServers()
{
    if (m_doc.authentication == Authentication::PopBeforeSmtp
        || (m_doc.authentication == Authentication::ApopBeforeSmtp && !POP_Connected))
        connectPop();
    else
        connectSmtp();
}

void MailSender::connectPop()
{
    guarded("[Dlg_Mail] POP_Connect (method)", [&] {
        const QString hostText = m_doc.popHost;
        POPSocket = std::make_unique<Pop3Login>(this, nullptr, m_doc.popTls);
        m_doc.showStatusMessage(QStringLiteral("Warten auf ") + hostText, StatusKind::Normal);
        POPSocket->conversation().SetHost(hostText);
        m_log.Log_Connection(QStringLiteral("--> Connecting socket with ") + hostText + u'\r', 0);
        POPSocket->conversation().Connect();
    });
}

QString MailSender::POP_AccountID() const
{
    return m_doc.userName;
}

QString MailSender::POP_Password() const
{
    return m_doc.password();
}

void MailSender::POP_ShowStatus(const QString& text, StatusKind kind)
{
    m_doc.showStatusMessage(text, kind);
}

void MailSender::POP_LoggedIn()
{
    // A run that ended while the log-in was under way opens nothing.
    if (isSending() && !isDeliveriesDone)
        connectSmtp();
}

void MailSender::POP_Refused()
{
    if (!isSending() || isDeliveriesDone)
        return;
    // No SMTP connection will open, so no finish check will ever end this
    // run: it ends here, with the POP3 error left in the status line.
    m_runState = RunState::Idle;
    SMTP_ProgressBarVisible = false;
    isDeliveriesDone = true;
    RunFailedToStart = true;
    endRun();
}

void MailSender::connectSmtp()
{
    guarded("[Dlg_Mail] SMTP_Connect (method)", [&] {
        auto settings = std::make_shared<RunSettings>(makeRunSettings(m_doc));
        settings->AllowPlaintextPassword = m_prefs.AllowPlaintextPassword == 1;
        auto message = std::make_shared<compose::MessageTexts>(compose::MessageTexts{msgSubject, msgBody, msgSig});
        const auto snapshot = std::make_shared<const compose::ComposeSnapshot>(composeSnapshot());
        const auto prepared = std::make_shared<const compose::PreparedTexts>(*snapshot, *message);
        const int connections = ConnectionCount(m_doc);

        // Connections of an earlier run (or of the delivery that the report
        // follows) must not wake up inside this one.
        retireConnections();
        SMTPSocket.resize(size_t(connections) + 1);

        const QString hostText = m_doc.smtpHost;
        const QString host = text::Trim(text::NthField(hostText, QStringLiteral(":"), 1));
        const int explicitPort = int(text::Val(text::NthField(hostText, QStringLiteral(":"), 2)));
        const TlsChoice tls = m_doc.smtpTls;
        const int port = explicitPort != 0 ? explicitPort : tlsFromStart(tls) ? 465 : 25;

        int opened = 0;
        for (int w = 1; w <= connections && size_t(w) < entriesByConnection.size(); ++w) {
            const personalise::DeliveryEntries& entries = entriesByConnection[size_t(w)];
            if (entries.isEmpty())
                continue;
            auto socket = std::make_unique<SmtpConnection>(this, settings, message, this, w, 1, entries, tls);
            SmtpConversation& conversation = socket->conversation();
            conversation.writerFactory = [this, snapshot, prepared](SmtpConversation& s,
                                                                    bool report) -> MessageWriter* {
                if (report)
                    return new ReportMessageWriter(s, *this);
                return new PersonalisedMessageWriter(s, snapshot, prepared);
            };
            conversation.popConnector = [this](SmtpConversation& s) {
                s.popLogin = std::make_unique<Pop3Login>(this, &s, s.settings->popTls);
                s.popLogin->conversation().SetHost(s.settings->popHost);
                s.popLogin->conversation().Connect();
            };
            m_doc.showStatusMessage(QStringLiteral("Warten auf ") + hostText, StatusKind::Normal);
            conversation.host = host;
            conversation.port = quint16(qBound(1, port, 65535));
            m_log.Log_Connection(QStringLiteral("--> Connecting socket [") + QString::number(w) + QStringLiteral("] with ")
                                     + text::FormatPattern(entries.size(), QStringLiteral("###,###,###"))
                                     + QStringLiteral(" entries to ") + hostText + QStringLiteral(" Port:")
                                     + QString::number(port) + u'\r',
                                 w);
            ++Report_ConnectionStreamsCount;
            SMTPSocket[size_t(w)] = std::move(socket);
            conversation.connectToServer();
            ++opened;
        }
        // A run with nothing to deliver ends at once instead of waiting for
        // a connection that never comes.
        if (opened == 0)
            QTimer::singleShot(0, this, [this] { finish(); });
    });
}

compose::ComposeSnapshot MailSender::composeSnapshot() const
{
    compose::ComposeSnapshot s;
    s.mailFormat = m_doc.mailFormat;
    s.personalised = m_doc.personalised;
    compose::SetEncoding(s.charset, m_doc.characterSet);
    s.StyledTextHTMLCode = StyledTextHTMLCode;
    s.StyledTextSigCode = StyledTextSigCode;
    s.senderName = m_doc.senderName;
    s.senderAddress = m_doc.senderAddress;
    s.replyTo = m_doc.replyTo;
    s.defaultToHeader = m_doc.defaultToHeader;
    s.returnReceipt = m_doc.returnReceipt;
    s.priority = m_doc.priority;
    s.precedence = m_doc.precedence;
    s.CustomHeader = m_prefs.CustomHeader;
    s.attachmentRows = int(m_doc.attachments.size());
    s.tags.optionalTagNames = m_doc.optionalTagNames;
    s.tags.personalised = m_doc.personalised;
    s.tags.deliveryNumber = m_prefs.deliveryNumber;
    s.tags.totalEntries = totalEntries;
    return s;
}

bool MailSender::checkBeforeSchedule()
{
    if (isSending())
        return false;
    m_doc.showStatusMessage(QStringLiteral("Leerlauf ..."), StatusKind::Normal);
    RecipientCollections rc = prepareRecipientCollections(m_doc, m_prefs, RunModeOf(m_doc), Environment::current().constants.MaxConnections);
    return checkDocument(m_doc, m_prefs, rc.totalEntries, m_log);
}

void MailSender::startRunFigures()
{
    isCancelled = false;
    Report_StartDate = Environment::current().now();
    Report_ConnectionDropsCount = Report_ConnectionStreamsCount = 0;
    m_failedRows.clear();
    m_journalFailed = false;
    m_stoppedForJournal = false;
    m_reportComposed = false;
}

bool MailSender::schedule(const QDateTime& when)
{
    // A second schedule dialog must not move the time of a run that waits.
    if (isSending())
        return false;
    ScheduleDate = when;
    // The dialog proposes the present minute: it is due at the next tick,
    // not refused because its first seconds are gone.
    if (when.addSecs(60) <= Environment::current().now())
        return false;
    // A test run stays a test run when it waits for its time: a normal run
    // would mail every recipient.
    ScheduledMode = RunModeOf(m_doc);
    // Like a run started by hand: an earlier run's fatal reply must not hold
    // back the automatic resume of this one.
    SendRetries = 0;
    // A cancel during the wait ends like a run that sent nothing, so it must
    // not report the previous run's figures.
    startRunFigures();
    SMTP_TotalMailSent = totalEntries = 0;
    Report_Stage = 0;
    TimerSchedule.start(Environment::current().timerInterval(60000));
    const QLocale locale = QLocale::system();
    m_doc.showStatusMessage(QStringLiteral("Eingeplant für den ") + locale.toString(when.date(), QLocale::ShortFormat)
                                          + QStringLiteral(" @ ") + locale.toString(when.time(), QLocale::ShortFormat),
                                      StatusKind::Normal);
    m_doc.logText = m_doc.statusMessage;
    m_runState = RunState::Scheduled;
    SMTP_ProgressBarValue = SMTP_ProgressBarMaximum = 0;
    SMTP_ProgressBarVisible = true;
    Q_EMIT progressChanged();
    return true;
}

void MailSender::TimerSchedule_Action()
{
    if (ScheduleDate > Environment::current().now())
        return;
    TimerSchedule.stop();
    // The document leaves its waiting state for the real run.
    m_runState = RunState::Idle;
    send(ScheduledMode, false);
}

void MailSender::endWithError()
{
    m_runState = RunState::Idle;
    isDeliveriesDone = true;
    SMTP_ProgressBarVisible = false;
    RunFailedToStart = true;
    m_log.Log_Connection(QStringLiteral(" ~ Status: Error in document.\r"), 0);
    endRun();
}

// ---- ending a run ----------------------------------------------------------------

void MailSender::finish()
{
    // Connections finish from inside their own events; a finish check that
    // is already under way must not run again underneath itself.
    if (m_inFinish || !isSending() || m_finishTimer.isActive())
        return;
    m_inFinish = true;
    guarded("[Dlg_Mail] Mail_Finish (method)", [&] {
        const int connections = ConnectionCount(m_doc);
        bool done = true;
        if (!isCancelled) {
            QString chars;
            for (int a = 1; a <= connections; ++a) {
                const SmtpConnection* connection = size_t(a) < SMTPSocket.size() ? SMTPSocket[size_t(a)].get() : nullptr;
                const SmtpConversation* s = connection ? &connection->conversation() : nullptr;
                if (!s) {
                    chars += u'?';
                } else if (!s->isFinished()) {
                    // Up, timed out, dropped, or still connecting: a
                    // connection that ended at once (refused) must not end
                    // the run for one whose server has not answered yet.
                    chars += s->hasTimedOut ? u'~' : s->hasDropped ? u'!' : u'+';
                    done = false;
                } else {
                    chars += u'-';
                }
            }
            m_log.Log_Connection(QStringLiteral(" ~ Status: [") + chars + QStringLiteral("]\r"), 0);
        }
        if (!done)
            return;
        // Nothing reconnects once the run is judged finished.
        stopConnections();
        const bool reports = m_prefs.mailDeliveryReport == 1;
        if (Report_Stage == 0 || !reports) {
            m_log.Log_Connection(QStringLiteral(" ~ Status: Closing all streams\r"), 0);
            m_log.Log_Connection(QStringLiteral(" ~ Status: Creating report...\r"), 0);
            createReport();
        } else if (isCancelled && !m_reportComposed) {
            // Cancelled before the report was made (before anything went
            // out, or by closing the window): the log gets this run's
            // figures, not an earlier run's report.
            createReport();
        }
        if (Report_Stage == 0 && reports) {
            m_log.Log_Connection(QStringLiteral(" ~ Status: Sending report...\r"), 0);
            mailReport();
        } else if (Report_Stage == 2 || !reports) {
            m_log.Log_Connection(QStringLiteral(" ~ Status: Finishing...\r"), 0);
            m_finishTimer.start(Environment::current().timerInterval(Environment::current().constants.Prefs_SMTPSendWait));
        }
        // Report stage 1 with reports on: the report connection finishes later.
    });
    m_inFinish = false;
}

void MailSender::mailReport()
{
    if (Report_Stage != 0) {
        finish();
        return;
    }
    Report_Stage = 1;
    RecipientCollections rc;
    guarded("[Dlg_Mail] Mail_PrepareRCPTList (method)", [&] {
        rc = prepareRecipientCollections(m_doc, m_prefs, ReportRun, Environment::current().constants.MaxConnections);
    });
    entriesByConnection = std::move(rc.entriesByConnection);
    totalEntries = rc.totalEntries;
    connectSmtp();
}

void MailSender::createReport()
{
    guarded("[Dlg_Mail] Mail_CreateReport (method)", [&] {
        // The number the run's messages showed ("[Versandnummer]"), even when
        // another process has counted on meanwhile: the save keeps theirs.
        ++m_prefs.deliveryNumber;
        m_prefs.save();
        Report_EndDate = Environment::current().now();
        RunFigures run;
        // The test message has no list row to count it by.
        run.sent = m_doc.testMode && TestMessageAccepted ? 1 : SMTP_TotalMailSent;
        run.errors = Report_ErrorCount();
        run.total = totalEntries;
        run.skipped = m_doc.testMode ? 0 : SkippedAddressCount;
        run.connectionStreams = Report_ConnectionStreamsCount;
        run.connectionDrops = Report_ConnectionDropsCount;
        run.sendRetries = SendRetries;
        run.cancelled = isCancelled;
        run.start = Report_StartDate;
        run.end = Report_EndDate;
        run.bodyLength = msgBody.size();
        for (const AttachmentRow& row : m_doc.attachments)
            run.attachmentBytes += row.size;
        // The connections of one server negotiate alike: the first that
        // used TLS speaks for the run.
        for (const auto& socket : SMTPSocket)
            if (socket && !socket->conversation().negotiatedTls().protocol.isEmpty()) {
                run.smtpTls = socket->conversation().negotiatedTls();
                break;
            }
        const DeliveryReport report = ComposeDeliveryReport(m_doc, m_prefs, run);
        Report_Body = report.Report_Body;
        DeliveryStatus = report.DeliveryStatus;
        m_reportComposed = true;
    });
}

void MailSender::cancel()
{
    guarded("[Dlg_Mail] Mail_Cancel (method)", [&] {
        if (!isSending())
            return;
        if (POPSocket)
            POPSocket->conversation().Close();
        if (SMTP_TotalMailSent == 0)
            Report_Stage = 2;
        // A report still being mailed is abandoned, so the run can end.
        if (Report_Stage == 1)
            Report_Stage = 2;
        m_log.Log_Connection(QStringLiteral(" ~ Status: Canceling process...\r"), 0);
        isCancelled = true;
        stopConnections();
        finish();
        m_doc.showStatusMessage(QStringLiteral("Vorgang vom Benutzer abgebrochen!"), StatusKind::Normal);
    });
}

void MailSender::abandon()
{
    Report_Stage = 2;
    cancel();
}

void MailSender::cleanUp()
{
    // The report text always ends up in the log.
    m_log.Log_Connection(u'\r' + QString(Report_Body).replace(QStringLiteral("\r\n"), QStringLiteral("\r")), -1);
    TimerSchedule.stop();
    m_runState = RunState::Idle;
    SMTP_ProgressBarVisible = false;
    Report_Stage = 2;
    isDeliveriesDone = true;
    // A POP3 server that never answers QUIT must not time out into the
    // finished run.
    if (POPSocket)
        POPSocket->conversation().Close();
    retireConnections();

    const int sent = int(text::Val(text::NthField(DeliveryStatus, QStringLiteral("/"), 1)));
    const int failed = int(text::Val(text::NthField(DeliveryStatus, QStringLiteral("/"), 2)));
    const int total = int(text::Val(text::NthField(DeliveryStatus, QStringLiteral("/"), 3)));
    if (!isCancelled) {
        // A test run reports on its one message, which no list row records.
        const StatusLine line = m_doc.testMode ? RunEndStatus(TestMessageAccepted ? 1 : 0, 0, 1, m_doc.statusMessage)
                                               : RunEndStatus(sent, failed, total, m_doc.statusMessage);
        if (!line.text.isEmpty())
            m_doc.showStatusMessage(line.text, line.kind);
    }
    UserInteraction::current().requestAttention();
    if (sent + failed < total && !isCancelled && !m_doc.testMode)
        askAboutUnsent();
    else
        finishCleanUp();
}

void MailSender::askAboutUnsent()
{
    // Automatic resume stops once the retries reach the connections + 5
    // (a fatal reply counts 1000): a refused password must not be tried
    // again every few seconds for ever.
    const int limit = ConnectionCount(m_doc) + 5;
    UnsentQuestion = std::make_unique<ResumeQuestion>(m_prefs, SendRetries < limit);
    connect(UnsentQuestion.get(), &ResumeQuestion::closed, this, [this](bool sendAnyway) {
        guarded("[SMTP_Finish] Action (event)", [&] {
            UnsentQuestion.release()->deleteLater();
            m_runState = RunState::Idle;
            if (sendAnyway) {
                ++SendRetries;
                send(NormalRun, false);
            }
            finishCleanUp();
        });
    });
    m_runState = RunState::Asking;
    UnsentQuestion->open();
    Q_EMIT unsentQuestionOpened(UnsentQuestion.get());
}

void MailSender::finishCleanUp()
{
    m_log.Log_Connection(QStringLiteral(" ~ Status: Finished.\r"), 0);
    // A resumed run is under way: it ends on its own.
    if (!isSending())
        endRun();
}

void MailSender::endRun()
{
    TimerSchedule.stop();
    m_journal.close();
    m_runLock.release();
    m_log.CloseDailyFile();
    Q_EMIT runEnded();
}

// ---- the interface handler -----------------------------------------------------------

void MailSender::lockRecipient(int row)
{
    if (isListRow(row) && !isSentRow(row))
        m_doc.recipientList.setCell(row, kStatus, kStatusLocked);
}

bool MailSender::isRecipientLocked(int row)
{
    return isListRow(row) && m_doc.recipientList.rowStatus(row) == RowStatus::Locked;
}

void MailSender::updateStatusMessage(const QString& text, StatusKind kind)
{
    if (!text::Equal(text, m_doc.statusMessage))
        m_doc.showStatusMessage(text, kind);
}

void MailSender::logConnection(const QString& text, int connection)
{
    m_log.Log_Connection(text, connection);
}

void MailSender::recipientFailed(int row)
{
    if (!isListRow(row) || isSentRow(row))
        return;
    // A greeting refused on every reconnect fails the same row each time;
    // the report counts recipients.
    m_failedRows.insert(row);
    setFinalStatus(row, kStatusFailed, RowPicture::IconStop);
}

void MailSender::setFinalStatus(int row, const QString& status, RowPicture picture)
{
    m_doc.recipientList.setStatus(row, status, picture);
    // The file no longer holds every status: closing asks to save, also
    // when the journal cannot be written or is left behind on a copy.
    if (!m_doc.unsavedChanges)
        m_doc.markChanged();
    // A document that was never saved has nothing to reopen.
    if (m_doc.filePath.isEmpty())
        return;
    noteJournalWrite(m_journal.record(m_doc.filePath, m_doc.recipientList.recipientOrdinal(row),
                                      m_doc.recipientList.cell(row, kAddress), status));
}

void MailSender::noteJournalWrite(bool written)
{
    if (written || m_journalFailed)
        return;
    m_journalFailed = true;
    m_stoppedForJournal = true;
    m_log.Log_Connection(QStringLiteral(" ~ Status: Zustellprotokoll kann nicht geschrieben werden: ")
                             + storage::DeliveryJournal::PathFor(m_doc.filePath)
                             + QStringLiteral(" - Versand wird angehalten.\r"),
                         0);
    // Not from inside the connection that reported the message: it first
    // marks every recipient of that message.
    QTimer::singleShot(0, this, [this] {
        guarded("[Dlg_Mail] Mail_Cancel (method)", [this] {
            if (!isSending())
                return;
            cancel();
            m_doc.showStatusMessage(QStringLiteral("Versand angehalten: Das Zustellprotokoll kann nicht "
                                                   "geschrieben werden."),
                                    StatusKind::Error);
        });
    });
}

void MailSender::messageSent(int row, bool updateTitle)
{
    // The report goes to the sender with the same entry as a test message:
    // only a 250 before the report stage is the test message's own.
    if (row == -1 && Report_Stage == 0)
        TestMessageAccepted = true;
    if (!isListRow(row) || isSentRow(row))
        return;
    m_failedRows.erase(row);
    ++SMTP_TotalMailSent;
    ++Status_MailSentSinceLaunch;
    SMTP_ProgressBarValue = totalEntries > 0
        ? int(qRound64(double(SMTP_TotalMailSent) / totalEntries * 100))
        : 0;
    if (updateTitle)
        m_doc.runProgress = text::FormatPattern(SMTP_TotalMailSent, kCountPattern) + u'/'
            + text::FormatPattern(totalEntries, kCountPattern);
    setFinalStatus(row, kStatusSent, RowPicture::IconSent);
    Q_EMIT progressChanged();
}

void MailSender::setProgress(int value, int maximum)
{
    SMTP_ProgressBarValue = value;
    SMTP_ProgressBarMaximum = maximum;
    Q_EMIT progressChanged();
}

void MailSender::previewMessage(int, int)
{
    // The preview tab shows the message being sent; it comes with the window.
}

Authentication MailSender::authentication() const
{
    return m_doc.authentication;
}

QString MailSender::Pop_IntervalText() const
{
    return controls::ItemText(controls::groupPauseItem(), m_doc.groupPauseItem);
}

QString MailSender::statusMessage() const
{
    return m_doc.statusMessage;
}

} // namespace engine
