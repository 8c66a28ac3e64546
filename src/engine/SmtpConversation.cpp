#include "engine/SmtpConversation.h"

#include "engine/ConnectionTimers.h"
#include "engine/ErrorTexts.h"
#include "engine/MessageWriter.h"
#include "engine/Pop3Login.h"
#include "engine/RunObserver.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/Text.h"
#include "recipients/AddressCleaning.h"
#include "storage/Preferences.h"

#include <QRandomGenerator>
#include <algorithm>

namespace engine {

namespace {

// The log's line end.
const QString kEnd = QStringLiteral("\r");

// An address that may stand between "<" and ">" of MAIL FROM or RCPT TO:
// anything that could end the command early or open a second one is refused.
bool isSafeAddress(const QString& address)
{
    if (address.isEmpty())
        return false;
    for (QChar c : address) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'<' || c == u'>')
            return false;
    }
    return true;
}


} // namespace

SmtpConversation::SmtpConversation(SmtpTransport& transport, RunObserver* handler,
                                   std::shared_ptr<RunSettings> settings, std::shared_ptr<const compose::MessageTexts> message,
                                   SmtpDocumentView* document, int num, int pointer, const personalise::DeliveryEntries& entries,
                                   TlsChoice tls)
    : nextEntry(pointer)
    , entries(entries)
    , number(num)
    , document(document)
    , observer(handler)
    , settings(std::move(settings))
    , message(std::move(message))
    , m_transport(transport)
{
    guarded("[SMTP_Socket] Constructor (method)", [&] {
        // The protocol versions themselves are Qt's secure set.
        m_secureFromStart = tlsFromStart(tls);
        // Addresses beyond ASCII need a server that takes them (SMTPUTF8),
        // which only EHLO can tell.
        m_needsSmtpUtf8 = !text::IsAscii(this->settings->senderAddress);
        // Only a local part can be beyond ASCII on the wire: the run's
        // set-up left out every domain without an IDNA form.
        for (qsizetype i = 0; i < this->entries.size() && !m_needsSmtpUtf8; ++i) {
            const QString& address = this->entries.at(i).address;
            m_needsSmtpUtf8 = !text::IsAscii(QStringView(address).left(address.lastIndexOf(u'@')));
        }
        groupPause = std::make_unique<GroupPause>(this);
        groupPauseCountdown = std::make_unique<GroupPauseCountdown>(this);
        idleTimeout = std::make_unique<IdleTimeout>(this);
    });
}

SmtpConversation::~SmtpConversation()
{
    connectionUp = false;
    hasTimedOut = false;
    hasDropped = false;
    if (idleTimeout)
        idleTimeout->Stop();
    if (groupPause)
        groupPause->Stop();
    abandonWriter();
}

QString SmtpConversation::senderDomain() const
{
    const QString host = Preferences::current().hostName;
    if (!host.isEmpty())
        return host;
    const QString& from = settings->senderAddress;
    const qsizetype at = from.indexOf(u'@');
    return at < 0 ? QString() : from.mid(at + 1);
}

void SmtpConversation::logConnection(const QString& text, int connection)
{
    if (observer)
        observer->logConnection(text, connection);
}

void SmtpConversation::logCommand(const QString& text) { logConnection(text + kEnd, number); }

void SmtpConversation::writeLine(const QString& text)
{
    m_commandPending = true;
    write(text.toUtf8() + "\r\n");
}

void SmtpConversation::write(const QByteArray& text)
{
    if (!m_transport.isWritable() || text.isEmpty())
        return;
    dataSent = false;
    m_transport.write(text, m_writer && !m_writer->isFinished() && !m_writer->isAbandoned());
}

void SmtpConversation::connectToServer()
{
    // Whatever happened on the old connection, the new one starts a fresh
    // dialogue; a transaction in flight there is lost, never half-counted.
    m_transport.close();
    abandonWriter();
    m_stage = Stage::NoDialogue;
    m_pendingRcpt = 0;
    m_accepted.clear();
    m_startTlsSent = false;
    m_upgrading = false;
    m_ehloOffersStartTls = false;
    m_ehloOffersSmtpUtf8 = false;
    m_authSent = false;
    m_dataAnswered = false;
    m_commandPending = false;
    m_transactionOpen = false;
    m_replies.clear();
    m_connecting = true;
    m_transport.connectTo(host, port, m_secureFromStart);
}

// ---- connection events ----

void SmtpConversation::connected()
{
    if (m_finished)
        return;
    connectionUp = true;
    m_connecting = false;
    hasDropped = false;
    idleTimeout->Reset();
    logCommand(QStringLiteral(" ~ Status: Connected"));
    // A secure connection still waits for the server's 220: greeting
    // before it would talk over the server.
    m_commandPending = true;
}

void SmtpConversation::secured()
{
    if (m_finished)
        return;
    m_tls = {m_transport.tlsProtocol(), m_upgrading};
    if (!m_upgrading)
        return;
    m_upgrading = false;
    // After STARTTLS the server sends no new 220: greet again at once.
    idleTimeout->Reset();
    greet();
}

void SmtpConversation::received(const QByteArray& bytes)
{
    if (m_finished)
        return;
    const SmtpReplyReader::Intake intake = m_replies.add(bytes);
    if (intake == SmtpReplyReader::Intake::TooLong) {
        protocolViolation(QStringLiteral("Reply too long"));
        return;
    }
    if (observer->isDeliveryDone()) {
        m_replies.clear();
    } else {
        logConnection(QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), kEnd), number);
        // The time-out runs from our command until its reply is whole: a
        // server that drips its reply a byte at a time must not keep the
        // connection alive for ever.
        if (idleTimeout && connectionUp && intake == SmtpReplyReader::Intake::ReplyReady)
            idleTimeout->Reset();
        readReply();
    }
    hasDropped = false;
}

void SmtpConversation::sendComplete()
{
    if (m_finished)
        return;
    if (observer->isDeliveryDone() || !connectionUp) {
        idleTimeout->Stop();
        return;
    }
    idleTimeout->Reset();
    if (m_transport.bytesToWrite() > 0)
        return;
    dataSent = true;
    if (m_writer && !m_writer->isAbandoned() && !m_writer->isFinished())
        m_writer->resume();
}

void SmtpConversation::transportError(int code, const QString& errorText)
{
    if (m_finished)
        return;
    if (code == 101 && connectionUp) {
        certificateRefused(errorText);
        return;
    }
    if (code == 102) {
        logCommand(QStringLiteral(" ~ Status: Remote server has closed the connection (#102)."));
        abandonWriter();
        if (m_stage == Stage::Quitting)
            afterQuit();
        else if (m_replies.holdsBytes())
            protocolViolation(QStringLiteral("Connection closed in the middle of a reply"));
        // A clean drop waits for the time-out, which connects again.
        return;
    }
    if (code != 0 && m_connecting && !observer->isDeliveryDone()) {
        connectionFailed(code);
        return;
    }
    if (code != 0 && !observer->isDeliveryDone() && connectionUp) {
        showSocketError(code);
        abandonWriter();
        if (observer->reportStage() == 1) {
            observer->setReportStage(2);
            finish();
        } else {
            hasDropped = true;
            observer->connectionDropped();
            idleTimeout->Reset();
        }
    }
}

void SmtpConversation::connectionFailed(int code)
{
    // Refused or unreachable: connecting again at once or after a time-out
    // would meet the same answer, so the connection ends here and its
    // recipients stay unsent for the resume.
    m_connecting = false;
    showSocketError(code);
    giveUp();
}

void SmtpConversation::certificateRefused(const QString& reason)
{
    if (m_finished)
        return;
    showSocketError(101);
    if (!reason.isEmpty())
        logCommand(QStringLiteral(" ~ Status: ") + reason);
    giveUp();
}

void SmtpConversation::showSocketError(int code)
{
    observer->updateStatusMessage(QStringLiteral("Fehler - ") + QString::number(code), StatusKind::Error);
    logCommand(QStringLiteral("*** SMTP ERROR ") + QString::number(code) + QStringLiteral(" - ")
               + ErrorTexts::socketError(code));
}

void SmtpConversation::timedOut()
{
    hasTimedOut = true;
    abandonWriter();
}

// ---- transactions ----

int SmtpConversation::rowOf(int entry) const
{
    const personalise::DeliveryEntry* e = personalise::entryAt(entries, entry);
    return e ? e->row : -1;
}

QString SmtpConversation::addressOf(int entry) const
{
    const personalise::DeliveryEntry* e = personalise::entryAt(entries, entry);
    if (!e)
        return QString();
    // Entries hold the address as the user wrote it, which is also what
    // its tags show; the server gets an internationalised domain in its
    // IDNA form.
    return recipients::AceAddress(e->address);
}

void SmtpConversation::beginSending()
{
    observer->updateStatusMessage(QStringLiteral("Senden von ..."), StatusKind::Normal);
    m_stage = Stage::NamingRecipients;
    observer->setProgress(0, 100);
    sendMailFrom();
}

void SmtpConversation::sendMailFrom()
{
    const QString& from = settings->senderAddress;
    if (!isSafeAddress(from)) {
        logCommand(QStringLiteral(" ~ Status: Invalid sender address"));
        fatalError();
        return;
    }
    if (!text::IsAscii(from) && !m_ehloOffersSmtpUtf8) {
        logCommand(QStringLiteral(" ~ Status: Die Absenderadresse enthält Zeichen außerhalb von ASCII, und der Server "
                                  "bietet kein SMTPUTF8 an: ")
                   + from);
        fatalError();
        return;
    }
    m_pendingRcpt = 0;
    m_accepted.clear();
    m_transactionOpen = true;
    QString command = QStringLiteral("MAIL FROM:<") + from + u'>';
    if (m_needsSmtpUtf8 && m_ehloOffersSmtpUtf8)
        command += QStringLiteral(" SMTPUTF8");
    logCommand(QStringLiteral("> ") + command);
    writeLine(command);
}

void SmtpConversation::sendReset()
{
    m_stage = Stage::Resetting;
    logCommand(QStringLiteral("> RSET"));
    writeLine(QStringLiteral("RSET"));
}

void SmtpConversation::sendQuit()
{
    m_stage = Stage::Quitting;
    logCommand(QStringLiteral("> QUIT "));
    writeLine(QStringLiteral("QUIT"));
}

bool SmtpConversation::transactionEnds(int p) const
{
    const int n = int(entries.size());
    const RunSettings& s = *settings;
    // Groups hold exactly groupSize entries.
    if (s.groupSize >= 1 && !s.personalised)
        return p > n || (p > 1 && (p - 1) % s.groupSize == 0);
    return p > n || s.personalised;
}

bool SmtpConversation::groupEndsAt(int p) const
{
    const int g = settings->groupSize;
    return p > int(entries.size()) || (g >= 1 && p > 1 && (p - 1) % g == 0);
}

void SmtpConversation::nameNextRecipient()
{
    guarded("[SMTP_Socket] SMTP_Stage1_Dispatch (method)", [&] {
        for (;;) {
            const int n = int(entries.size());
            int& p = nextEntry;
            if (n < p) {
                logCommand(QStringLiteral(" ~ Status: Stage 1 dispatch done [A:") + QString::number(p) + u'/'
                           + QString::number(n) + u']');
                if (!m_accepted.empty()) {
                    endTransactionWithoutPending();
                    return;
                }
                sendQuit();
                return;
            }
            while (p != n) {
                const int row = rowOf(p);
                if (!observer->isRecipientLocked(row)) {
                    observer->lockRecipient(row);
                    break;
                }
                ++p;
            }
            const QString address = addressOf(p);
            const bool safe = isSafeAddress(address);
            if (!safe || (!text::IsAscii(address) && !m_ehloOffersSmtpUtf8)) {
                // Never raw: a server without SMTPUTF8 would take the bytes
                // for another address, or refuse the whole transaction.
                if (safe)
                    logCommand(QStringLiteral(" ~ Status: Adresse nicht gesendet, sie enthält Zeichen außerhalb von "
                                              "ASCII, und der Server bietet kein SMTPUTF8 an: ")
                               + address);
                observer->recipientFailed(rowOf(p));
                ++p;
                if (!transactionEnds(p))
                    continue;
                if (!m_accepted.empty()) {
                    endTransactionWithoutPending();
                    return;
                }
                // Nothing named yet: the open transaction takes the next
                // entry unless a group ends here.
                if (groupEndsAt(p)) {
                    nextTransaction();
                    return;
                }
                continue;
            }
            observer->updateStatusMessage(QStringLiteral("RCPT senden ") + address, StatusKind::Normal);
            logCommand(QStringLiteral("> RCPT TO:<") + address + QStringLiteral("> [") + QString::number(p) + u'/'
                       + QString::number(n) + u']');
            writeLine(QStringLiteral("RCPT TO:<") + address + u'>');
            m_pendingRcpt = p;
            ++p;
            if (transactionEnds(p))
                m_stage = Stage::LastRecipientNamed;
            return;
        }
    });
}

void SmtpConversation::endTransactionWithoutPending()
{
    if (!m_accepted.empty())
        sendData();
    else
        nextTransaction();
}

void SmtpConversation::sendData()
{
    observer->updateStatusMessage(QStringLiteral("Mails senden ..."), StatusKind::Normal);
    m_stage = Stage::Data;
    // This DATA's 354 is still to come, whatever an earlier message on the
    // connection was answered.
    m_dataAnswered = false;
    writeLine(QStringLiteral("DATA"));
}

void SmtpConversation::markAccepted()
{
    observer->updateStatusMessage(kMailSentStatus, StatusKind::Normal);
    const RunSettings& s = *settings;
    if (!s.personalised && s.testMode) {
        if (!m_accepted.empty())
            observer->messageSent(-1, writingMessage);
    } else {
        for (int entry : m_accepted)
            observer->messageSent(rowOf(entry), writingMessage);
    }
    m_accepted.clear();
}

void SmtpConversation::nextTransaction()
{
    guarded("[SMTP_Socket] SMTP_Stage3_Dispatch (method)", [&] {
        const int n = int(entries.size());
        const int p = nextEntry;
        if (groupEndsAt(p)) {
            logCommand(QStringLiteral(" ~ Status: Stage 3 dispatch done [") + QString::number(p) + u'/'
                       + QString::number(n) + u']');
            sendQuit();
        } else {
            observer->updateStatusMessage(QStringLiteral("Senden von ..."), StatusKind::Normal);
            // A transaction that did not end with the end of data (its
            // recipients refused, its DATA refused) is still open on the
            // server: a second MAIL FROM inside it would be out of sequence.
            if (m_transactionOpen) {
                sendReset();
                return;
            }
            m_stage = Stage::NamingRecipients;
            sendMailFrom();
        }
    });
}

void SmtpConversation::afterQuit()
{
    guarded("[SMTP_Socket] SMTP_Stage4_Dispatch (method)", [&] {
        m_stage = Stage::NoDialogue;
        m_transport.close();
        const int n = int(entries.size());
        const int p = nextEntry;
        logCommand(QStringLiteral(" ~ Status: Stage 4 dispatch done [") + QString::number(p) + u'/' + QString::number(n)
                   + u']');
        if (n < p) {
            finish();
        } else if (settings->groupSize >= 1 && settings->groupPauseMs >= 1) {
            groupPause->Start(settings->groupPauseMs);
            groupPauseCountdown->Start();
        } else if (settings->authentication == Authentication::PopBeforeSmtp
                   || (settings->authentication == Authentication::ApopBeforeSmtp && !observer->isPopConnected())) {
            reconnectThroughPop();
        } else {
            connectToServer();
        }
    });
}

// ---- errors ----

void SmtpConversation::transactionFailed()
{
    guarded("[SMTP_Socket] SMTP_Err_Dispatcher (method)", [&] {
        if (Preferences::current().mailDeliveryReport == 1 && observer->reportStage() == 1) {
            observer->setReportStage(2);
            finish();
            return;
        }
        const int p = nextEntry;
        switch (m_stage) {
        case Stage::NoDialogue:
        case Stage::EhloSent:
        case Stage::HeloSent:
        case Stage::Resetting:
            refusedBeforeAnyRecipient();
            break;
        case Stage::NamingRecipients:
            if (m_pendingRcpt > 0) {
                observer->recipientFailed(rowOf(m_pendingRcpt));
                m_pendingRcpt = 0;
                nameNextRecipient();
            } else {
                // The sender was refused: the next transaction would be too.
                refusedBeforeAnyRecipient();
            }
            break;
        case Stage::LastRecipientNamed:
            observer->recipientFailed(rowOf(m_pendingRcpt > 0 ? m_pendingRcpt : p - 1));
            m_pendingRcpt = 0;
            // Recipients already accepted still get the message.
            if (!m_accepted.empty())
                endTransactionWithoutPending();
            else
                nextTransaction();
            break;
        case Stage::Data:
            abandonWriter();
            if (m_accepted.empty())
                observer->recipientFailed(rowOf(p - 1));
            for (int entry : m_accepted)
                observer->recipientFailed(rowOf(entry));
            m_accepted.clear();
            nextTransaction();
            break;
        case Stage::Quitting:
            // Refused or not, QUIT ends the dialogue.
            afterQuit();
            break;
        }
    });
}

void SmtpConversation::refusedBeforeAnyRecipient()
{
    // The recipients were never tried: they stay unsent for the resume,
    // never "Failed".
    logCommand(QStringLiteral(" ~ Status: Refused before any recipient was named"));
    fatalError();
}

void SmtpConversation::relayingDenied()
{
    guarded("[SMTP_Socket] SMTP_Err_Authentication (method)", [&] {
        RunSettings& s = *settings;
        const int n = int(entries.size());
        // Whether this connection greeted for SMTP AUTH, not whether the
        // run has switched to it: another connection may have switched
        // after this one greeted plainly, and this one still gets its try.
        if (!text::Trim(s.userName).isEmpty() && !text::Trim(s.password).isEmpty()
            && !m_greetedForAuth) {
            // Only a refused recipient is named again once logged in. A
            // refused sender has named nobody, and the entry before the
            // pointer may already be delivered.
            if (m_pendingRcpt > 0)
                nextEntry = m_pendingRcpt;
            logCommand(QStringLiteral(" ~ Status: Relaying denied error, let's try ESMTP authentication scheme [")
                       + QString::number(nextEntry) + u'/' + QString::number(n) + u']');
            m_pendingRcpt = 0;
            m_accepted.clear();
            m_stage = Stage::NoDialogue;
            s.authentication = Authentication::SmtpAuth;
            s.authIsFallback = true;
            greet();
        } else {
            logCommand(QStringLiteral(" ~ Status: Relaying denied error, giving up!"));
            observer->updateStatusMessage(QStringLiteral("Error - Mailbox unavailable."), StatusKind::Error);
            transactionFailed();
        }
    });
}

void SmtpConversation::protocolViolation(const QString& what)
{
    logCommand(QStringLiteral(" ~ Status: ") + what);
    // A server that lies is left at once: nothing more it sends can count.
    m_transport.close();
    m_replies.clear();
    fatalError();
}

void SmtpConversation::fatalError()
{
    guarded("[SMTP_Socket] SMTP_FatalError (method)", [&] {
        logCommand(QStringLiteral(" ~ Status: Fatal error, giving up!"));
        abandonWriter();
        m_accepted.clear();
        m_pendingRcpt = 0;
        if (observer->reportStage() == 1)
            observer->setReportStage(2);
        observer->setTotalRetries(1000);
        finish();
    });
}

// ---- writers and the end ----

void SmtpConversation::abandonWriter()
{
    if (m_writer)
        m_writer->abandon();
}

void SmtpConversation::writeMessage()
{
    guarded("[SMTP_Socket] SMTP_SendMessage (method)", [&] {
        MessageWriter* w = writerFactory ? writerFactory(*this, false) : new PlainMessageWriter(*this);
        m_writer.reset(w);
        if (w)
            w->start();
    });
}

void SmtpConversation::writeReport()
{
    guarded("[SMTP_Socket] SMTP_SendReport (method)", [&] {
        MessageWriter* w = writerFactory ? writerFactory(*this, true) : new PlainMessageWriter(*this);
        m_writer.reset(w);
        if (w)
            w->start();
    });
}

void SmtpConversation::finish()
{
    guarded("[SMTP_Socket] SMTP_Finish (method)", [&] {
        if (m_finished)
            return;
        m_finished = true;
        connectionUp = false;
        hasTimedOut = false;
        hasDropped = false;
        abandonWriter();
        idleTimeout->Stop();
        groupPause->Stop();
        m_stage = Stage::NoDialogue;
        observer->connectionFinished();
    });
}

void SmtpConversation::giveUp()
{
    // A report that can no longer be sent is over.
    if (observer->reportStage() == 1)
        observer->setReportStage(2);
    abandon();
    finish();
}

void SmtpConversation::abandon()
{
    if (idleTimeout)
        idleTimeout->Stop();
    if (groupPause)
        groupPause->Stop();
    abandonWriter();
    m_transport.close();
    if (popLogin)
        popLogin->conversation().Close();
    connectionUp = false;
    m_stage = Stage::NoDialogue;
}

void SmtpConversation::reconnectThroughPop()
{
    guarded("[SMTP_Socket] POP_Connect (method)", [&] {
        if (!popConnector) {
            connectToServer();
            return;
        }
        if (popLogin)
            popLogin->conversation().Close();
        observer->updateStatusMessage(QStringLiteral("Warten auf ") + settings->popHost, StatusKind::Normal);
        popConnector(*this);
    });
}

QString SmtpConversation::newMessageId() const { return newMessageId(Environment::current().now()); }

QString SmtpConversation::newMessageId(const QDateTime& now) const
{
    QString id;
    guarded("[SMTP_Socket] SMTP_NewMessageID (method)", [&] {
        QString letters;
        for (int i = 0; i < 8; ++i)
            letters += QChar(u'A' + int(QRandomGenerator::global()->generateDouble() * 25));
        const QString& from = settings->senderAddress;
        const qsizetype at = from.indexOf(u'@');
        id = u'<' + QString::number(now.date().month()) + QString::number(now.date().day())
             + QString::number(now.time().hour()) + QString::number(now.time().minute()) + u'.' + letters + u'@'
             + (at < 0 ? QString() : from.mid(at + 1)) + u'>';
    });
    return id;
}

} // namespace engine
