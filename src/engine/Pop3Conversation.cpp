#include "engine/Pop3Conversation.h"

#include "engine/ApopDigest.h"
#include "engine/ErrorTexts.h"
#include "engine/RunObserver.h"
#include "engine/SmtpConversation.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/Text.h"

#include <optional>

namespace engine {

namespace {

// The log's line end.
const QString kEnd = QStringLiteral("\r");

constexpr int kTimedOut = -3259;
constexpr int kServerClosed = 102;
constexpr int kOpeningFailed = 101;
constexpr int kTooMuchData = -3159; // "Illegal amount of data specified."

// A value from the account fields must never end the command line early or
// start a second one.
QString commandArgument(QString value)
{
    return value.remove(u'\r').remove(u'\n').remove(QChar(0));
}

// The APOP time stamp of a greeting, with its angle brackets; nothing when
// the greeting has no whole one. Without the server's fresh stamp the digest
// would be the same at every log-in: anyone who saw it once could log in
// with it, or try passwords against it at leisure.
std::optional<QString> timeStamp(const QString& greeting)
{
    const qsizetype open = greeting.indexOf(u'<');
    const qsizetype close = open < 0 ? -1 : greeting.indexOf(u'>', open + 1);
    if (close < open + 2)
        return std::nullopt;
    return greeting.mid(open, close - open + 1);
}

} // namespace

Pop3Conversation::Pop3Conversation(Pop3Transport& transport, Pop3DocumentView* document, SmtpConversation* origin,
                                   TlsChoice tls)
    : TargetDlg(document), SMTP_Socket_Origin(origin), m_transport(transport), m_tls(tls)
{
    m_timeOut.setSingleShot(true);
    QObject::connect(&m_timeOut, &QTimer::timeout, &m_timeOut, [this] {
        guarded("[POP3_Socket] Error (event)", [&] { fail(kTimedOut, QString()); });
    });
}

void Pop3Conversation::SetHost(const QString& hostText)
{
    Address = text::Trim(text::NthField(hostText, QStringLiteral(":"), 1));
    const int explicitPort = int(text::Val(text::NthField(hostText, QStringLiteral(":"), 2)));
    const int port = explicitPort != 0 ? explicitPort : tlsFromStart(m_tls) ? 995 : 110;
    Port = quint16(qBound(1, port, 65535));
}

void Pop3Conversation::Connect()
{
    stop();
    m_stage = Stage::GreetingAwaited;
    m_loggedIn = m_refused = false;
    m_timeOut.start(Environment::current().timerInterval(Environment::current().constants.Prefs_SMTPTimeOut));
    m_transport.connectTo(Address, Port, tlsFromStart(m_tls));
}

void Pop3Conversation::stop()
{
    m_timeOut.stop();
    m_up = false;
    m_replies.clear();
    m_transport.close();
}

void Pop3Conversation::Close()
{
    const bool wasUp = m_up;
    stop();
    if (wasUp && TargetDlg)
        TargetDlg->setPOPConnected(false);
}

// ---- connection events ----

void Pop3Conversation::connected()
{
    m_up = true;
    TargetDlg->setPOPConnected(true);
}

void Pop3Conversation::received(const QByteArray& bytes)
{
    // Each piece is logged once as it arrives; a server that never ends
    // its line must not fill the memory (nor the log) until the time-out.
    const bool held = m_replies.add(bytes);
    log(QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), kEnd));
    if (!held) {
        fail(kTooMuchData, QStringLiteral("Reply too long"));
        return;
    }
    POP_ReadParse();
}

void Pop3Conversation::transportError(int code, const QString& reason)
{
    if (code == kServerClosed && m_stage == Stage::QuitSent) {
        // Closing after QUIT is how a server ends the dialogue.
        Close();
        return;
    }
    fail(code, code == kOpeningFailed ? reason : QString());
}

void Pop3Conversation::fail(int code, const QString& reason)
{
    if (!m_transport.isOpen())
        return;
    TargetDlg->POP_ShowStatus(QStringLiteral("Fehler - ") + QString::number(code), StatusKind::Error);
    log(QStringLiteral("[POP3 ERROR] ") + QString::number(code) + QStringLiteral(" - ") + ErrorTexts::socketError(code)
        + kEnd);
    if (!reason.isEmpty())
        log(QStringLiteral(" ~ Status: ") + reason + kEnd);
    // Once the SMTP side runs, or the run already ended on a refusal, a
    // failing POP3 connection has nothing left to end.
    const bool endsRun = !SMTP_Socket_Origin && !m_loggedIn && !m_refused;
    TargetDlg->setPOPConnected(false);
    stop();
    if (endsRun)
        TargetDlg->POP_Refused();
}

// ---- answers ----

void Pop3Conversation::POP_ReadParse()
{
    guarded("[POP3_Socket] POP_ReadParse (method)", [&] {
        const std::optional<Pop3Answer> answer = m_replies.takeAnswer();
        if (!answer)
            return;
        if (answer->ok)
            answerOk(answer->line);
        else
            refuse(QStringLiteral("Error - ") + answer->line);
    });
}

void Pop3Conversation::answerOk(const QString& line)
{
    switch (m_stage) {
    case Stage::GreetingAwaited: {
        TargetDlg->POP_ShowStatus(QStringLiteral("Verbunden mit POP3 Server..."), StatusKind::Normal);
        const Authentication auth = TargetDlg->authentication();
        const QString account = commandArgument(TargetDlg->POP_AccountID());
        if (auth == Authentication::PopBeforeSmtp) {
            m_stage = Stage::UserSent;
            log(QStringLiteral("> USER ") + account + kEnd);
            writeCommand(QStringLiteral("USER ") + account);
        } else if (auth == Authentication::ApopBeforeSmtp) {
            const std::optional<QString> stamp = timeStamp(line);
            if (!stamp) {
                refuse(QStringLiteral("Fehler - Der POP3 Server nennt keinen APOP-Zeitstempel; "
                                      "ohne ihn wird das Paßwort nicht gesendet."));
                break;
            }
            m_stage = Stage::PasswordSent;
            const QString digest = engine::apopDigest(*stamp + commandArgument(TargetDlg->POP_Password()));
            log(QStringLiteral("> APOP ") + account + QStringLiteral(" **********") + kEnd);
            writeCommand(QStringLiteral("APOP ") + account + u' ' + digest);
        }
        break;
    }
    case Stage::UserSent: {
        TargetDlg->POP_ShowStatus(QStringLiteral("Benutzer-Identifizierung senden ..."), StatusKind::Normal);
        m_stage = Stage::PasswordSent;
        const QString password = commandArgument(TargetDlg->POP_Password());
        log(QStringLiteral("> PASS ") + QString(password.size(), u'*') + kEnd);
        writeCommand(QStringLiteral("PASS ") + password);
        break;
    }
    case Stage::PasswordSent:
        m_stage = Stage::QuitSent;
        log(QStringLiteral("> QUIT ") + kEnd);
        m_loggedIn = true;
        startSmtpSide();
        writeCommand(QStringLiteral("QUIT"));
        break;
    case Stage::QuitSent:
        // After a refusal the error stays in the status line.
        if (!m_refused)
            TargetDlg->POP_ShowStatus(QStringLiteral("Verbindung getrennt vom POP3 server."), StatusKind::Normal);
        Close();
        break;
    }
}

void Pop3Conversation::refuse(const QString& status)
{
    TargetDlg->POP_ShowStatus(status, StatusKind::Error);
    if (m_stage == Stage::QuitSent) {
        // QUIT itself was refused: asking again would never end.
        Close();
        return;
    }
    m_stage = Stage::QuitSent;
    m_refused = true;
    log(QStringLiteral("> QUIT ") + kEnd);
    writeCommand(QStringLiteral("QUIT"));
    if (!SMTP_Socket_Origin)
        TargetDlg->POP_Refused();
}

void Pop3Conversation::startSmtpSide()
{
    SmtpConversation* origin = SMTP_Socket_Origin;
    if (!origin) {
        TargetDlg->POP_LoggedIn();
        return;
    }
    // The connection may have been given up, or reconnected by its own
    // time-out, while the log-in was under way.
    if (origin->isFinished() || origin->isConnectingOrConnected()
        || (origin->observer && origin->observer->isDeliveryDone()))
        return;
    origin->connectToServer();
}

void Pop3Conversation::log(const QString& text)
{
    TargetDlg->POP_Log(text);
}

void Pop3Conversation::writeCommand(const QString& command) { m_transport.write(command.toUtf8() + "\r\n"); }

} // namespace engine
