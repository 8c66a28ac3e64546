// What each SMTP reply means to the conversation, by its code and the
// stage of the dialogue: the greeting, the log-in, STARTTLS, and the
// replies that go on with a transaction or end it.
#include "engine/SmtpConversation.h"

#include "engine/ConnectionTimers.h"
#include "engine/MessageWriter.h"
#include "engine/RunObserver.h"
#include "engine/SmtpAuthentication.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/Text.h"
#include "storage/Preferences.h"

#include <algorithm>

namespace engine {

// ---- reply parsing ----

void SmtpConversation::readReply()
{
    guarded("[SMTP_Socket] SMTP_ReadParse (method)", [&] {
        if (!m_replies.hasReply())
            return;
        const SmtpReply reply = m_replies.reply();
        if (m_startTlsSent) {
            startTlsAnswer(reply);
            return;
        }
        if (m_stage == Stage::EhloSent) {
            for (const SmtpReplyLine& l : reply.lines()) {
                if (l.text.size() >= 4 && l.text.startsWith("250")
                    && text::Equal(QString::fromUtf8(l.text.mid(4)).trimmed(), u"STARTTLS"))
                    m_ehloOffersStartTls = true;
            }
        }
        const int code = reply.code();
        const QString line = reply.lastText();
        m_replies.clear();
        if (code != 0)
            handleReply(code, line);
    });
}

void SmtpConversation::startTlsAnswer(const SmtpReply& reply)
{
    const QList<SmtpReplyLine>& lines = reply.lines();
    auto is220 = [](const SmtpReplyLine& l) { return l.code == 220; };
    bool legit = is220(reply.lastLine());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        legit = legit && lines[i].text.startsWith("220-");
    const bool any220 = std::any_of(lines.begin(), lines.end(), is220);
    // The answer to STARTTLS must be the last thing before the handshake:
    // anything more could be injected plain text.
    if (legit && !m_transport.hasUnreadBytes()) {
        m_replies.clear();
        observer->updateStatusMessage(QStringLiteral("Verbunden mit dem SMTP Server..."), 0);
        startTls();
        return;
    }
    // A multi-line 220 may come in more than one read: it is kept until
    // its last line.
    const bool continuing =
        std::all_of(lines.begin(), lines.end(), [](const SmtpReplyLine& l) { return l.text.startsWith("220-"); });
    if (continuing)
        return;
    // Going on in plain text, whatever the answer was, would expose what
    // TLS was asked to protect.
    const QByteArray& last = reply.lastLine().text;
    const bool refused = last.size() >= 3 && (last.at(0) == '4' || last.at(0) == '5')
                         && (last.size() == 3 || last.at(3) == ' ');
    m_replies.clear();
    logCommand(any220    ? QStringLiteral(" ~ Status: Unexpected data after STARTTLS answer")
               : refused ? QStringLiteral(" ~ Status: STARTTLS refused")
                         : QStringLiteral(" ~ Status: Unexpected answer to STARTTLS"));
    fatalError();
}

void SmtpConversation::handleReply(int code, const QString& line)
{
    // Replies that only show their status and hand over to one handler.
    struct PlainReply {
        int code;
        const char* status;
        int kind;
        void (SmtpConversation::*handle)();
    };
    static const PlainReply plainReplies[] = {
        {421, "Error - Service not available.", -1, &SmtpConversation::fatalError},
        {450, "Error - Mailbox unavailable.", -1, &SmtpConversation::transactionFailed},
        {451, "Error - Error in processing.", -1, &SmtpConversation::transactionFailed},
        {502, "Error - Command not implemented.", -1, &SmtpConversation::fatalError},
        {504, "Error - Command parameter not implemented.", -1, &SmtpConversation::fatalError},
        {535, "Error - ESMTP authentication failed.", 1, &SmtpConversation::fatalError},
        {551, "Error - User not local; please try <forward-path>.", -1, &SmtpConversation::transactionFailed},
        {552, "Error - Exceeded storage allocation.", -1, &SmtpConversation::transactionFailed},
        {553, "Error - Domain name required.", -1, &SmtpConversation::relayingDenied},
        {554, "Error - Transaction failed.", -1, &SmtpConversation::transactionFailed},
        {555, "Error - Transaction failed.", -1, &SmtpConversation::transactionFailed},
        {556, "Error - Transaction failed.", -1, &SmtpConversation::transactionFailed},
        {571, "Error - Relaying denied.", -1, &SmtpConversation::transactionFailed},
    };
    for (const PlainReply& reply : plainReplies) {
        if (reply.code == code) {
            observer->updateStatusMessage(QString::fromLatin1(reply.status), reply.kind);
            (this->*reply.handle)();
            return;
        }
    }
    auto status = [&](const QString& s, int kind) { observer->updateStatusMessage(s, kind); };
    switch (code) {
    case 220:
        status(QStringLiteral("Verbunden mit dem SMTP Server..."), 0);
        greet();
        break;
    case 221:
        afterQuit();
        break;
    case 235:
        if (!m_authSent) {
            protocolViolation(QStringLiteral("Unexpected authentication reply"));
            break;
        }
        m_authSent = false;
        beginSending();
        break;
    case 250:
    case 251:
        handleSuccess(code);
        break;
    case 334:
        // A password goes out only to our own AUTH, never to a server that
        // asks for one out of turn.
        if (!m_authSent) {
            protocolViolation(QStringLiteral("Unexpected authentication request"));
            break;
        }
        status(QStringLiteral("Benutzer-Identifizierung senden ..."), 0);
        authStep(line);
        break;
    case 354:
        if (m_stage != Stage::Data || m_dataAnswered) {
            protocolViolation(QStringLiteral("Unexpected request for the message"));
            break;
        }
        m_dataAnswered = true;
        status(QStringLiteral("Mailtext senden ..."), 0);
        if (!settings->Delivery_Singly && settings->Delivery_Group < 1)
            observer->setProgress(0, 0);
        if (Preferences::current().Prefs_DeliveryReport == 1 && observer->reportStage() == 1) {
            observer->setReportStage(2);
            writingMessage = false;
            writeReport();
        } else {
            writingMessage = true;
            writeMessage();
        }
        break;
    case 452:
        status(QStringLiteral("Error - Insufficient system storage."), -1);
        handle452();
        break;
    case 500:
        status(QStringLiteral("Error - Syntax error - Command unrecognized."), -1);
        if (m_stage == Stage::EhloSent && settings->Account_Authentication == 2) {
            m_stage = Stage::HeloSent;
            logCommand(QStringLiteral("> HELO ") + senderDomain());
            writeLine(QStringLiteral("HELO ") + senderDomain());
        } else {
            transactionFailed();
        }
        break;
    case 501:
        status(QStringLiteral("Error - Mail not sent. Bad Sender or delivery address."), -1);
        if (m_stage == Stage::EhloSent)
            fatalError();
        else
            transactionFailed();
        break;
    case 503:
        status(QStringLiteral("Error - Bad sequence of commands."), -1);
        if (m_stage == Stage::EhloSent) {
            // Already logged in: the AUTH is over, and no later 334 is ours.
            m_authSent = false;
            nextTransaction();
        } else if (m_stage == Stage::NamingRecipients) {
            m_pendingRcpt = 0;
            nameNextRecipient();
        } else {
            transactionFailed();
        }
        break;
    case 521:
        status(QStringLiteral("Error - ") + line, -1);
        fatalError();
        break;
    case 530:
        status(QStringLiteral("Error - Delivery not allowed to non-local recipient."), -1);
        if (text::Contains(line, QStringLiteral("STARTTLS")) && !isSecure()) {
            sendStartTls();
        } else {
            fatalError();
        }
        break;
    case 550:
        relayingDenied();
        break;
    default:
        break;
    }
}

void SmtpConversation::handleSuccess(int code)
{
    if (code == 251)
        observer->updateStatusMessage(QStringLiteral("User not local; will forward to <forward-path>."), -1);
    if (m_pendingRcpt > 0 && (m_stage == Stage::NamingRecipients || m_stage == Stage::LastRecipientNamed)) {
        m_accepted.push_back(m_pendingRcpt);
        m_pendingRcpt = 0;
    }
    if (code == 251 && m_stage != Stage::LastRecipientNamed) {
        nameNextRecipient();
        return;
    }
    switch (m_stage) {
    case Stage::Data:
        // Only the end of a message sent whole delivers it.
        if (!m_dataAnswered || !m_writer || !m_writer->isFinished()) {
            protocolViolation(QStringLiteral("Unexpected reply before the end of the message"));
            return;
        }
        m_dataAnswered = false;
        markAccepted();
        nextTransaction();
        return;
    case Stage::LastRecipientNamed:
        sendData();
        return;
    case Stage::NamingRecipients:
        nameNextRecipient();
        return;
    case Stage::HeloSent:
        beginSending();
        return;
    case Stage::EhloSent:
        observer->updateStatusMessage(QStringLiteral("Benutzer-Identifizierung senden ..."), 0);
        if (m_ehloOffersStartTls && !isSecure()) {
            // Never hand a password to a plain connection that could be secured.
            sendStartTls();
        } else if (settings->Account_AuthIsFallback && !isSecure()) {
            // The password was given for POP, not for this server: in the
            // clear it stays here, and the dialogue goes on without it.
            logCommand(QStringLiteral(" ~ Status: No TLS, sending without ESMTP authentication"));
            beginSending();
        } else {
            sendAuth();
        }
        return;
    case Stage::NoDialogue:
    case Stage::Quitting:
        return;
    }
}

void SmtpConversation::handle452()
{
    const bool beforeAnyRecipient = m_pendingRcpt == 0;
    // The transaction is abandoned: none of its recipients is delivered.
    abandonWriter();
    m_accepted.clear();
    m_pendingRcpt = 0;
    // Asked again and again, a server whose storage stays full would keep
    // the run going for ever: a 452 that no recipient got past counts as a
    // reconnect attempt, as a time-out does.
    if (beforeAnyRecipient && idleTimeout
        && ++idleTimeout->Retries > Environment::current().constants.Prefs_SMTPRetries) {
        logCommand(QStringLiteral(" ~ Status: Insufficient system storage, giving up!"));
        giveUp();
        return;
    }
    sendQuit();
}

void SmtpConversation::sendStartTls()
{
    m_startTlsSent = true;
    logCommand(QStringLiteral("> STARTTLS"));
    writeLine(QStringLiteral("STARTTLS"));
}

void SmtpConversation::startTls()
{
    m_startTlsSent = false;
    // Nothing read before the handshake may count afterwards.
    m_replies.clear();
    m_ehloOffersStartTls = false;
    m_authSent = false;
    m_pendingRcpt = 0;
    m_accepted.clear();
    m_stage = Stage::NoDialogue;
    m_transport.startTls();
}

// ---- greeting and authentication ----

void SmtpConversation::greet()
{
    if (m_stage != Stage::NoDialogue)
        return;
    m_ehloOffersStartTls = false;
    m_greetedForAuth = settings->Account_Authentication == 2;
    if (m_greetedForAuth) {
        m_stage = Stage::EhloSent;
        logCommand(QStringLiteral("> EHLO ") + senderDomain());
        writeLine(QStringLiteral("EHLO ") + senderDomain());
    } else {
        m_stage = Stage::HeloSent;
        logCommand(QStringLiteral("> HELO ") + senderDomain());
        writeLine(QStringLiteral("HELO ") + senderDomain());
    }
}

void SmtpConversation::sendAuth()
{
    m_authSent = true;
    sendAuthLine(smtpAuthCommand(*settings));
}

void SmtpConversation::authStep(const QString& line)
{
    if (const std::optional<SmtpAuthLine> answer = smtpAuthAnswer(*settings, line))
        sendAuthLine(*answer);
}

void SmtpConversation::sendAuthLine(const SmtpAuthLine& authLine)
{
    logCommand(QStringLiteral("> ") + authLine.logged);
    write(authLine.wire);
}

} // namespace engine
