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

namespace {

// What arrived, for the log: printable ASCII as it is, every other byte as
// \xHH, and no more than a line's worth.
QString printable(QByteArrayView bytes)
{
    constexpr qsizetype kShown = 120;
    QString out;
    for (const char c : bytes.first(std::min(bytes.size(), kShown))) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F)
            out += QChar(u);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    if (bytes.size() > kShown)
        out += QStringLiteral("...");
    return out;
}

} // namespace

// ---- reply parsing ----

void SmtpConversation::readReply()
{
    guarded("[SMTP_Socket] SMTP_ReadParse (method)", [&] {
        if (!m_replies.hasReply())
            return;
        const SmtpReply reply = m_replies.reply();
        m_replies.clear();
        if (m_startTlsSent) {
            startTlsAnswer(reply);
            return;
        }
        const bool awaited = replyAwaited();
        // Whatever the server says to the end of data, the transaction is over.
        if (m_stage == Stage::Data && m_dataAnswered && awaited)
            m_transactionOpen = false;
        m_commandPending = false;
        if (reply.framing() == SmtpReply::Framing::Malformed) {
            protocolViolation(QStringLiteral("Not an SMTP reply: ") + printable(reply.stray()));
            return;
        }
        // A refusal counts whenever it comes, as the last word of what
        // arrived: a server that shuts down (421, RFC 5321 3.8) or gives up
        // on a message while it is written says so out of turn. Anything
        // else is believed only as the one answer we wait for.
        if (reply.code() < 400) {
            if (reply.framing() == SmtpReply::Framing::Several) {
                protocolViolation(QStringLiteral("Unexpected reply: ") + printable(reply.stray()));
                return;
            }
            if (!awaited) {
                const bool midMessage = m_stage == Stage::Data && m_dataAnswered;
                protocolViolation((midMessage ? QStringLiteral("Unexpected reply before the end of the message: ")
                                              : QStringLiteral("Unexpected reply: "))
                                  + printable(reply.lines().constLast().text));
                return;
            }
        }
        if (m_stage == Stage::EhloSent)
            readExtensions(reply);
        handleReply(reply.code(), reply.lastText());
    });
}

bool SmtpConversation::replyAwaited() const
{
    // While the message is being written the server has nothing to say; the
    // end of data asks for its verdict.
    if (m_stage == Stage::Data && m_dataAnswered)
        return m_writer && m_writer->isFinished() && !m_writer->isAbandoned();
    return m_commandPending;
}

void SmtpConversation::readExtensions(const SmtpReply& reply)
{
    for (const SmtpReplyLine& l : reply.lines()) {
        const QString keyword = QString::fromUtf8(l.text.mid(4)).trimmed();
        if (text::Equal(keyword, u"STARTTLS"))
            m_ehloOffersStartTls = true;
        else if (text::Equal(keyword, u"SMTPUTF8"))
            m_ehloOffersSmtpUtf8 = true;
    }
}

void SmtpConversation::startTlsAnswer(const SmtpReply& reply)
{
    // The answer to STARTTLS must be the last thing before the handshake:
    // anything more could be injected plain text.
    if (reply.framing() == SmtpReply::Framing::One && reply.code() == 220 && !m_transport.hasUnreadBytes()) {
        observer->updateStatusMessage(QStringLiteral("Verbunden mit dem SMTP Server..."), StatusKind::Normal);
        startTls();
        return;
    }
    // Going on in plain text, whatever the answer was, would expose what
    // TLS was asked to protect.
    const bool any220 = std::any_of(reply.lines().begin(), reply.lines().end(),
                                    [](const SmtpReplyLine& l) { return l.code == 220; });
    const int refusal = reply.framing() == SmtpReply::Framing::One ? reply.code() / 100 : 0;
    logCommand(any220                            ? QStringLiteral(" ~ Status: Unexpected data after STARTTLS answer")
               : refusal == 4 || refusal == 5    ? QStringLiteral(" ~ Status: STARTTLS refused")
                                                 : QStringLiteral(" ~ Status: Unexpected answer to STARTTLS"));
    fatalError();
}

void SmtpConversation::handleReply(int code, const QString& line)
{
    // Replies that only show their status and hand over to one handler.
    struct PlainReply {
        int code;
        const char* status;
        StatusKind kind;
        void (SmtpConversation::*handle)();
    };
    static const PlainReply plainReplies[] = {
        {421, "Error - Service not available.", StatusKind::Error, &SmtpConversation::fatalError},
        {450, "Error - Mailbox unavailable.", StatusKind::Error, &SmtpConversation::transactionFailed},
        {451, "Error - Error in processing.", StatusKind::Error, &SmtpConversation::transactionFailed},
        {502, "Error - Command not implemented.", StatusKind::Error, &SmtpConversation::fatalError},
        {504, "Error - Command parameter not implemented.", StatusKind::Error, &SmtpConversation::fatalError},
        {535, "Error - ESMTP authentication failed.", StatusKind::Notice, &SmtpConversation::fatalError},
        {551, "Error - User not local; please try <forward-path>.", StatusKind::Error, &SmtpConversation::transactionFailed},
        {552, "Error - Exceeded storage allocation.", StatusKind::Error, &SmtpConversation::transactionFailed},
        {553, "Error - Domain name required.", StatusKind::Error, &SmtpConversation::relayingDenied},
        {554, "Error - Transaction failed.", StatusKind::Error, &SmtpConversation::transactionFailed},
        {555, "Error - Transaction failed.", StatusKind::Error, &SmtpConversation::transactionFailed},
        {556, "Error - Transaction failed.", StatusKind::Error, &SmtpConversation::transactionFailed},
        {571, "Error - Relaying denied.", StatusKind::Error, &SmtpConversation::transactionFailed},
    };
    for (const PlainReply& reply : plainReplies) {
        if (reply.code == code) {
            observer->updateStatusMessage(QString::fromLatin1(reply.status), reply.kind);
            (this->*reply.handle)();
            return;
        }
    }
    auto status = [&](const QString& s, StatusKind kind) { observer->updateStatusMessage(s, kind); };
    switch (code) {
    case 220:
        // Only the greeting is a 220 (the one to STARTTLS is read apart).
        if (m_stage != Stage::NoDialogue) {
            protocolViolation(QStringLiteral("Unexpected reply: ") + line);
            break;
        }
        status(QStringLiteral("Verbunden mit dem SMTP Server..."), StatusKind::Normal);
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
        status(QStringLiteral("Benutzer-Identifizierung senden ..."), StatusKind::Normal);
        authStep(line);
        break;
    case 354:
        if (m_stage != Stage::Data || m_dataAnswered) {
            protocolViolation(QStringLiteral("Unexpected request for the message"));
            break;
        }
        m_dataAnswered = true;
        status(QStringLiteral("Mailtext senden ..."), StatusKind::Normal);
        if (!settings->personalised && settings->groupSize < 1)
            observer->setProgress(0, 0);
        if (Preferences::current().mailDeliveryReport == 1 && observer->reportStage() == 1) {
            observer->setReportStage(2);
            writingMessage = false;
            writeReport();
        } else {
            writingMessage = true;
            writeMessage();
        }
        break;
    case 452:
        status(QStringLiteral("Error - Insufficient system storage."), StatusKind::Error);
        handle452();
        break;
    case 500:
        status(QStringLiteral("Error - Syntax error - Command unrecognized."), StatusKind::Error);
        if (m_stage == Stage::EhloSent) {
            m_stage = Stage::HeloSent;
            logCommand(QStringLiteral("> HELO ") + senderDomain());
            writeLine(QStringLiteral("HELO ") + senderDomain());
        } else {
            transactionFailed();
        }
        break;
    case 501:
        status(QStringLiteral("Error - Mail not sent. Bad Sender or delivery address."), StatusKind::Error);
        if (m_stage == Stage::EhloSent)
            fatalError();
        else
            transactionFailed();
        break;
    case 503:
        status(QStringLiteral("Error - Bad sequence of commands."), StatusKind::Error);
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
        status(QStringLiteral("Error - ") + line, StatusKind::Error);
        fatalError();
        break;
    case 530:
        status(QStringLiteral("Error - Delivery not allowed to non-local recipient."), StatusKind::Error);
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
        // A refusal the table does not name is still a refusal; anything
        // else leaves the dialogue with nothing to say next.
        if (code >= 400) {
            status(QStringLiteral("Error - ") + line, StatusKind::Error);
            transactionFailed();
        } else {
            protocolViolation(QStringLiteral("Unexpected reply: ") + line);
        }
        break;
    }
}

void SmtpConversation::handleSuccess(int code)
{
    const bool answersRcpt =
        m_pendingRcpt > 0 && (m_stage == Stage::NamingRecipients || m_stage == Stage::LastRecipientNamed);
    // 251 ("will forward") answers a recipient and nothing else.
    if (code == 251 && !answersRcpt) {
        protocolViolation(QStringLiteral("Unexpected reply: 251"));
        return;
    }
    if (code == 251)
        observer->updateStatusMessage(QStringLiteral("User not local; will forward to <forward-path>."), StatusKind::Error);
    if (answersRcpt) {
        m_accepted.push_back(m_pendingRcpt);
        m_pendingRcpt = 0;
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
        if (!m_greetedForAuth) {
            // EHLO only to learn of SMTPUTF8: no log-in follows.
            beginSending();
            return;
        }
        observer->updateStatusMessage(QStringLiteral("Benutzer-Identifizierung senden ..."), StatusKind::Normal);
        if (m_ehloOffersStartTls && !isSecure()) {
            // Never hand a password to a plain connection that could be secured.
            sendStartTls();
        } else if (settings->authIsFallback && !isSecure()) {
            // The password was given for POP, not for this server: in the
            // clear it stays here, and the dialogue goes on without it.
            logCommand(QStringLiteral(" ~ Status: No TLS, sending without ESMTP authentication"));
            beginSending();
        } else if (!isSecure() && smtpAuthRevealsPassword(*settings) && !settings->AllowPlaintextPassword) {
            refusePlaintextPassword();
        } else {
            sendAuth();
        }
        return;
    case Stage::Resetting:
        m_transactionOpen = false;
        m_stage = Stage::NamingRecipients;
        sendMailFrom();
        return;
    case Stage::Quitting:
        // Not the 221 it should be, but an answer to QUIT all the same.
        afterQuit();
        return;
    case Stage::NoDialogue:
        protocolViolation(QStringLiteral("Unexpected reply: ") + QString::number(code));
        return;
    }
}

void SmtpConversation::refusePlaintextPassword()
{
    const QString message =
        QStringLiteral("Der Server bietet keine Verschlüsselung an; das Passwort wird nicht unverschlüsselt gesendet. "
                       "Bitte die Verschlüsselung in den Einstellungen einschalten oder AllowPlaintextPassword=1 in "
                       "den Einstellungen setzen.");
    observer->updateStatusMessage(message, StatusKind::Error);
    logCommand(QStringLiteral("*** ERROR ") + message);
    fatalError();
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
    m_ehloOffersSmtpUtf8 = false;
    m_commandPending = false;
    m_authSent = false;
    m_pendingRcpt = 0;
    m_accepted.clear();
    m_stage = Stage::NoDialogue;
    m_upgrading = true;
    m_transport.startTls();
}

// ---- greeting and authentication ----

void SmtpConversation::greet()
{
    if (m_stage != Stage::NoDialogue)
        return;
    m_ehloOffersStartTls = false;
    m_ehloOffersSmtpUtf8 = false;
    // A greeting ends any transaction the server still holds open.
    m_transactionOpen = false;
    m_greetedForAuth = settings->authentication == Authentication::SmtpAuth;
    if (m_greetedForAuth || m_needsSmtpUtf8) {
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
    else
        protocolViolation(QStringLiteral("Unexpected authentication request: ") + line);
}

void SmtpConversation::sendAuthLine(const SmtpAuthLine& authLine)
{
    logCommand(QStringLiteral("> ") + authLine.logged);
    m_commandPending = true;
    write(authLine.wire);
}

} // namespace engine
