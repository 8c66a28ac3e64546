#include "engine/Pop3Login.h"

#include "engine/ApopDigest.h"
#include "engine/ErrorTexts.h"
#include "engine/SmtpConnection.h"
#include "engine/SmtpConversation.h"
#include "engine/RunObserver.h"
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

Pop3Login::Pop3Login(Pop3DocumentView* document, SmtpConversation* origin, int ssl, QObject* parent)
    : QObject(parent), TargetDlg(document), SMTP_Socket_Origin(origin), m_ssl(ssl)
{
    m_timeOut.setSingleShot(true);
    connect(&m_timeOut, &QTimer::timeout, this, &Pop3Login::onTimeOut);
}

Pop3Login::~Pop3Login() { stop(); }

void Pop3Login::SetHost(const QString& hostText)
{
    Address = text::Trim(text::NthField(hostText, QStringLiteral(":"), 1));
    const int explicitPort = int(text::Val(text::NthField(hostText, QStringLiteral(":"), 2)));
    const int port = explicitPort != 0 ? explicitPort : m_ssl != 0 ? 995 : 110;
    Port = quint16(qBound(1, port, 65535));
}

void Pop3Login::Connect()
{
    stop();
    POP_Stage = 0;
    m_loggedIn = m_refused = false;
    m_socket = new QSslSocket(this);
    m_socket->setSslConfiguration(SmtpConnection::VerifyingSslConfiguration());
    m_socket->setPeerVerifyName(Address);
    const bool secure = m_ssl >= 1;
    // A secure connection is up once its handshake has succeeded.
    connect(m_socket, secure ? &QSslSocket::encrypted : &QSslSocket::connected, this, &Pop3Login::onConnected);
    connect(m_socket, &QSslSocket::readyRead, this, &Pop3Login::onReadyRead);
    connect(m_socket, &QSslSocket::errorOccurred, this, &Pop3Login::onError);
    connect(m_socket, &QSslSocket::sslErrors, this, &Pop3Login::onSslErrors);
    m_timeOut.start(Environment::current().timerInterval(Environment::current().constants.Prefs_SMTPTimeOut));
    if (secure)
        m_socket->connectToHostEncrypted(Address, Port, Address);
    else
        m_socket->connectToHost(Address, Port);
}

void Pop3Login::stop()
{
    m_timeOut.stop();
    m_up = false;
    POP_ReadBuffer.clear();
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void Pop3Login::Close()
{
    const bool wasUp = m_up;
    stop();
    if (wasUp && TargetDlg)
        TargetDlg->setPOPConnected(false);
}

// ---- connection events ----

void Pop3Login::onConnected()
{
    guarded("[POP3_Socket] Connected (event)", [&] {
        crlf = "\r\n";
        m_up = true;
        TargetDlg->setPOPConnected(true);
    });
}

void Pop3Login::onReadyRead()
{
    guarded("[POP3_Socket] DataAvailable (event)", [&] {
        if (!m_socket)
            return;
        // Each piece is logged once as it arrives; a server that never ends
        // its line must not fill the memory (nor the log) until the time-out.
        const QByteArray piece = m_socket->readAll();
        POP_ReadBuffer += piece;
        log(QString::fromUtf8(piece).replace(QStringLiteral("\r\n"), kEnd));
        if (POP_ReadBuffer.size() > ErrorTexts::kMaxReplyBytes) {
            POP_ReadBuffer.clear();
            fail(kTooMuchData, QStringLiteral("Reply too long"));
            return;
        }
        POP_ReadParse();
    });
}

void Pop3Login::onError(QAbstractSocket::SocketError error)
{
    guarded("[POP3_Socket] Error (event)", [&] {
        if (!m_socket)
            return;
        const int code = ErrorTexts::SocketErrorCode(error);
        if (code == kServerClosed && POP_Stage == 10) {
            // Closing after QUIT is how a server ends the dialogue.
            Close();
            return;
        }
        fail(code, code == kOpeningFailed ? m_socket->errorString() : QString());
    });
}

void Pop3Login::onSslErrors(const QList<QSslError>& errors)
{
    guarded("[POP3_Socket] Error (event)", [&] {
        fail(kOpeningFailed, ErrorTexts::UntrustedCertificateText(Address, errors));
    });
}

void Pop3Login::onTimeOut()
{
    guarded("[POP3_Socket] Error (event)", [&] { fail(kTimedOut, QString()); });
}

void Pop3Login::fail(int code, const QString& reason)
{
    if (!m_socket)
        return;
    TargetDlg->POP_ShowStatus(QStringLiteral("Fehler - ") + QString::number(code), -1);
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

// ---- replies ----

void Pop3Login::POP_ReadParse()
{
    guarded("[POP3_Socket] POP_ReadParse (method)", [&] {
        for (;;) {
            const qsizetype end = POP_ReadBuffer.indexOf("\r\n");
            if (end < 0)
                return;
            const QString line = QString::fromUtf8(POP_ReadBuffer.left(end));
            POP_ReadBuffer.remove(0, end + 2);
            const QString word = line.section(u' ', 0, 0);
            const bool ok = text::Equal(word, u"+OK");
            if (ok || text::Equal(word, u"-ERR")) {
                // The server answers one command at a time: what came with
                // this answer was sent before our next command and answers
                // nothing (it is in the log already).
                POP_ReadBuffer.clear();
                if (ok)
                    answerOk(line);
                else
                    answerErr(line);
                return;
            }
            // Neither answer: already logged; skipping it keeps the dialogue going.
        }
    });
}

void Pop3Login::answerOk(const QString& line)
{
    switch (POP_Stage) {
    case 0: {
        TargetDlg->POP_ShowStatus(QStringLiteral("Verbunden mit POP3 Server..."), 0);
        const int auth = TargetDlg->SMTP_Auth();
        const QString account = commandArgument(TargetDlg->POP_AccountID());
        if (auth == 1) {
            POP_Stage = 1;
            log(QStringLiteral("> USER ") + account + kEnd);
            writeCommand(QStringLiteral("USER ") + account);
        } else if (auth == 3) {
            const std::optional<QString> stamp = timeStamp(line);
            if (!stamp) {
                refuse(QStringLiteral("Fehler - Der POP3 Server nennt keinen APOP-Zeitstempel; "
                                      "ohne ihn wird das Paßwort nicht gesendet."));
                break;
            }
            POP_Stage = 2;
            const QString digest = engine::apopDigest(*stamp + commandArgument(TargetDlg->POP_Password()));
            log(QStringLiteral("> APOP ") + account + QStringLiteral(" **********") + kEnd);
            writeCommand(QStringLiteral("APOP ") + account + u' ' + digest);
        }
        break;
    }
    case 1: {
        TargetDlg->POP_ShowStatus(QStringLiteral("Benutzer-Identifizierung senden ..."), 0);
        POP_Stage = 2;
        const QString password = commandArgument(TargetDlg->POP_Password());
        log(QStringLiteral("> PASS ") + QString(password.size(), u'*') + kEnd);
        writeCommand(QStringLiteral("PASS ") + password);
        break;
    }
    case 2:
        POP_Stage = 10;
        log(QStringLiteral("> QUIT ") + kEnd);
        m_loggedIn = true;
        startSmtpSide();
        writeCommand(QStringLiteral("QUIT"));
        break;
    case 10:
        // After a refusal the error stays in the status line.
        if (!m_refused)
            TargetDlg->POP_ShowStatus(QStringLiteral("Verbindung getrennt vom POP3 server."), 0);
        Close();
        break;
    default:
        break;
    }
}

void Pop3Login::answerErr(const QString& line)
{
    refuse(QStringLiteral("Error - ") + line);
}

void Pop3Login::refuse(const QString& status)
{
    TargetDlg->POP_ShowStatus(status, -1);
    if (POP_Stage == 10) {
        // QUIT itself was refused: asking again would never end.
        Close();
        return;
    }
    POP_Stage = 10;
    m_refused = true;
    log(QStringLiteral("> QUIT ") + kEnd);
    writeCommand(QStringLiteral("QUIT"));
    if (!SMTP_Socket_Origin)
        TargetDlg->POP_Refused();
}

void Pop3Login::startSmtpSide()
{
    SmtpConversation* origin = SMTP_Socket_Origin;
    if (!origin) {
        TargetDlg->POP_LoggedIn();
        return;
    }
    // The connection may have been given up, or reconnected by its own
    // time-out, while the log-in was under way.
    if (origin->isFinished() || origin->isConnectingOrConnected()
        || (origin->InterfaceHandler && origin->InterfaceHandler->isDeliveryDone()))
        return;
    origin->Connect();
}

void Pop3Login::log(const QString& text)
{
    TargetDlg->POP_Log(text);
}

void Pop3Login::writeCommand(const QString& command)
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(command.toUtf8() + "\r\n");
}

} // namespace engine
