#include "engine/SmtpConnection.h"

#include "engine/ErrorTexts.h"
#include "engine/MessageWriter.h"
#include "engine/Pop3Login.h"
#include "engine/ConnectionTimers.h"
#include "engine/RunObserver.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/Text.h"
#include "storage/Preferences.h"

#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace engine {

namespace {

// The log's line end.
const QString kEnd = QStringLiteral("\r");

QString& trustedCAFile()
{
    static QString path;
    return path;
}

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

QString maskOf(const QString& secret) { return QString(secret.size(), u'*'); }

// Field `n` (1-based) of a delivery entry, without copying it: every
// recipient's entry is read twice per message.
QStringView tabField(QStringView entry, int n)
{
    qsizetype from = 0;
    for (int field = 1; field < n; ++field) {
        const qsizetype tab = entry.indexOf(u'\t', from);
        if (tab < 0)
            return {};
        from = tab + 1;
    }
    const qsizetype tab = entry.indexOf(u'\t', from);
    return tab < 0 ? entry.sliced(from) : entry.sliced(from, tab - from);
}

} // namespace

SmtpConnection::SmtpConnection(RunObserver* handler, std::shared_ptr<RunSettings> settings,
                         std::shared_ptr<const MessageTexts> message, SmtpDocumentView* document, int num,
                         int pointer, const QStringList& entries, int ssl, QObject* parent)
    : QObject(parent)
    , SMTP_RcptPointer(pointer)
    , SMTP_Rcpt(entries)
    , Num(num)
    , TargetDlg(document)
    , SMTP_LastPointer(pointer)
    , InterfaceHandler(handler)
    , BulkSettings(std::move(settings))
    , Message(std::move(message))
{
    guarded("[SMTP_Socket] Constructor (method)", [&] {
        // Every SSL choice above 0 (the separator included) means TLS; the
        // protocol versions themselves are Qt's secure set.
        m_secureFromStart = ssl >= 1;
        IntervalTimer = new GroupPause(this);
        IntervalStatusUpdate = new GroupPauseCountdown(this);
        TimeOut = new IdleTimeout(this);
    });
}

SmtpConnection::~SmtpConnection()
{
    Connected = false;
    hasTimedOut = false;
    hasDropped = false;
    if (TimeOut)
        TimeOut->Stop();
    if (IntervalTimer)
        IntervalTimer->Stop();
    abandonWriter();
    abortSocket();
}

void SmtpConnection::SetTrustedCAFile(const QString& path) { trustedCAFile() = path; }

QSslConfiguration SmtpConnection::VerifyingSslConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::SecureProtocols);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!trustedCAFile().isEmpty()) {
        // Naming CAs switches off the lazy system store, so name both.
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        config.setCaCertificates(system + QSslCertificate::fromPath(trustedCAFile(), QSsl::Pem));
    }
    return config;
}

bool SmtpConnection::isSecure() const { return m_socket && m_socket->isEncrypted(); }

qint64 SmtpConnection::bytesToWrite() const { return m_socket ? m_socket->bytesToWrite() : 0; }

QString SmtpConnection::SenderDomain() const
{
    const QString host = Preferences::current().Prefs_HostName;
    if (!host.isEmpty())
        return host;
    const QString& from = BulkSettings->Sender_Email;
    const qsizetype at = from.indexOf(u'@');
    return at < 0 ? QString() : from.mid(at + 1);
}

void SmtpConnection::Log_Connection(const QString& text, int connection)
{
    if (InterfaceHandler)
        InterfaceHandler->logConnection(text, connection);
}

void SmtpConnection::logCommand(const QString& text) { Log_Connection(text + kEnd, Num); }

void SmtpConnection::writeLine(const QString& text) { Write(text.toUtf8() + "\r\n"); }

void SmtpConnection::Write(const QByteArray& text)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || text.isEmpty())
        return;
    DataSent = false;
    m_sendCompleteSeen = false;
    m_socket->write(text);
    const bool midMessage = m_writer && !m_writer->isFinished() && !m_writer->isAbandoned();
    // A buffered (TLS) connection sends now rather than on the next turn of
    // the event loop: a command needs no second turn before the server can
    // answer it. Not between two chunks of a message: the send complete
    // that the writer waits for would come while it is still writing, and
    // be lost.
    if (!midMessage && !(m_socket->openMode() & QIODevice::Unbuffered))
        m_socket->flush();
    // A plain connection writes straight to the kernel, and Qt reports no
    // send complete for bytes that left at once (TLS and a full send buffer
    // still report theirs later): report it here, or for a chunk of a
    // message on the next turn of the event loop.
    if (m_sendCompleteSeen || !m_socket || m_socket->bytesToWrite() > 0)
        return;
    if (midMessage) {
        QMetaObject::invokeMethod(
            this, [this, socket = QPointer<QSslSocket>(m_socket)] {
                if (socket && socket == m_socket)
                    onBytesWritten(0);
            },
            Qt::QueuedConnection);
        return;
    }
    onBytesWritten(0);
}

void SmtpConnection::abortSocket()
{
    if (!m_socket)
        return;
    // Our own abort must not look like the server closing on us.
    m_aborting = true;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
    m_aborting = false;
}

void SmtpConnection::Connect()
{
    // Whatever happened on the old connection, the new one starts a fresh
    // dialogue; a transaction in flight there is lost, never half-counted.
    abortSocket();
    abandonWriter();
    SMTP_stage = -666;
    m_pendingRcpt = 0;
    m_accepted.clear();
    SMTP_LastPointer = SMTP_RcptPointer;
    m_socket = new QSslSocket(this);
    m_tlsUpgraded = false;
    Status_StartTLS_Sent = false;
    m_ehloOffersStartTls = false;
    m_authSent = false;
    m_dataAnswered = false;
    m_replies.clear();
    mTempBuffer.clear();

    // A plain connection needs the TLS settings only if it is upgraded.
    if (m_secureFromStart) {
        m_socket->setSslConfiguration(VerifyingSslConfiguration());
        m_socket->setPeerVerifyName(Address);
    }

    watchSocket();

    // A plain connection is unbuffered: a command goes to the kernel in one
    // call and a reply is read in one, instead of Qt switching its write
    // watch on and off (and waking its event loop for each switch) around
    // every command. TLS from the start keeps Qt's buffers.
    if (m_secureFromStart)
        m_socket->connectToHostEncrypted(Address, Port, Address);
    else
        m_socket->connectToHost(Address, Port, QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void SmtpConnection::watchSocket()
{
    connect(m_socket, &QSslSocket::connected, this, &SmtpConnection::onConnected);
    connect(m_socket, &QSslSocket::encrypted, this, &SmtpConnection::onEncrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &SmtpConnection::onReadyRead);
    connect(m_socket, &QSslSocket::errorOccurred, this, &SmtpConnection::onError);
    connect(m_socket, &QSslSocket::sslErrors, this, &SmtpConnection::onSslErrors);
    connect(m_socket, &QSslSocket::bytesWritten, this, &SmtpConnection::onBytesWritten);
}

bool SmtpConnection::moveToBufferedSocket()
{
    // Qt keeps decrypted data in the device buffer that an unbuffered
    // socket bypasses, so TLS needs a buffered socket: the same TCP
    // connection moves to a new socket on a copy of its descriptor.
    // Close-on-exec, so no program started later (a browser) keeps the
    // connection alive after we close it.
    const int descriptor = ::fcntl(int(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    abortSocket();
    m_socket = new QSslSocket(this);
    watchSocket();
    if (!m_socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

// ---- connection events ----

void SmtpConnection::onConnected()
{
    guarded("[SMTP_Socket] Connected (event)", [&] {
        if (m_finished)
            return;
        crlf = "\r\n";
        // A message's last piece is short; it must not wait for the
        // server's acknowledgement of the piece before it.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Connected = true;
        hasDropped = false;
        TimeOut->Reset();
        logCommand(QStringLiteral(" ~ Status: Connected"));
        // A secure connection still waits for the server's 220: greeting
        // before it would talk over the server.
    });
}

void SmtpConnection::onEncrypted()
{
    guarded("[SMTP_Socket] Connected (event)", [&] {
        if (m_finished || !m_tlsUpgraded)
            return;
        // After STARTTLS the server sends no new 220: greet again at once.
        TimeOut->Reset();
        SMTP_SendCommand_HELO();
    });
}

void SmtpConnection::onReadyRead()
{
    guarded("[SMTP_Socket] DataAvailable (event)", [&] {
        if (!m_socket)
            return;
        const bool open = readAvailable();
        if (m_finished) {
            mTempBuffer.clear();
            return;
        }
        if (!open) {
            // An unbuffered socket tells of the server's close only to the
            // read that found it: close it as Qt would, and report it.
            m_aborting = true;
            m_socket->abort();
            m_aborting = false;
            onError(QAbstractSocket::RemoteHostClosedError);
            return;
        }
        if (mTempBuffer.isEmpty())
            return;
        if (m_replies.add(mTempBuffer) == SmtpReplyReader::Intake::TooLong) {
            protocolViolation(QStringLiteral("Reply too long"));
            return;
        }
        if (InterfaceHandler->isDeliveryDone()) {
            m_replies.clear();
            mTempBuffer.clear();
        } else {
            Log_Connection(QString::fromUtf8(mTempBuffer).replace(QStringLiteral("\r\n"), kEnd), Num);
            if (TimeOut && Connected)
                TimeOut->Reset();
            SMTP_ReadParse();
        }
        hasDropped = false;
    });
}

bool SmtpConnection::readAvailable()
{
    // One read per reply: readAll() would read again until the socket has
    // nothing more, which costs a system call that finds nothing.
    constexpr qsizetype kStep = 4096;
    mTempBuffer.clear();
    for (;;) {
        const qsizetype had = mTempBuffer.size();
        mTempBuffer.resize(had + kStep);
        const qint64 got = m_socket->read(mTempBuffer.data() + had, kStep);
        mTempBuffer.truncate(had + std::max<qint64>(got, 0));
        if (got < 0)
            return !(m_socket->openMode() & QIODevice::Unbuffered);
        if (got < kStep)
            return true;
    }
}

void SmtpConnection::onBytesWritten(qint64)
{
    m_sendCompleteSeen = true;
    guarded("[SMTP_Socket] SendComplete (event)", [&] {
        if (!m_socket || m_finished)
            return;
        if (InterfaceHandler->isDeliveryDone() || !Connected) {
            TimeOut->Stop();
            return;
        }
        TimeOut->Reset();
        if (m_socket->bytesToWrite() > 0)
            return;
        DataSent = true;
        if (m_writer && !m_writer->isAbandoned() && !m_writer->isFinished())
            m_writer->resume();
    });
}

void SmtpConnection::onError(QAbstractSocket::SocketError error)
{
    guarded("[SMTP_Socket] Error (event)", [&] {
        if (m_aborting || m_finished)
            return;
        const int e = ErrorTexts::SocketErrorCode(error);
        if (e == 101 && Connected) {
            tlsFailure(m_socket ? m_socket->errorString() : QString());
            return;
        }
        if (e == 102) {
            logCommand(QStringLiteral(" ~ Status: Remote server has closed the connection (#102)."));
            abandonWriter();
            if (SMTP_stage == 4)
                SMTP_Stage4_Dispatch();
            return;
        }
        if (e != 0 && !InterfaceHandler->isDeliveryDone() && Connected) {
            InterfaceHandler->updateStatusMessage(QStringLiteral("Fehler - ") + QString::number(e), -1);
            logCommand(QStringLiteral("*** SMTP ERROR ") + QString::number(e) + QStringLiteral(" - ")
                       + ErrorTexts::socketError(e));
            abandonWriter();
            if (InterfaceHandler->reportStage() == 1) {
                InterfaceHandler->setReportStage(2);
                SMTP_Finish();
            } else {
                hasDropped = true;
                InterfaceHandler->connectionDropped();
                TimeOut->Reset();
            }
        }
    });
}

void SmtpConnection::onSslErrors(const QList<QSslError>& errors)
{
    guarded("[SMTP_Socket] Error (event)", [&] {
        tlsFailure(ErrorTexts::UntrustedCertificateText(Address, errors));
    });
}

void SmtpConnection::tlsFailure(const QString& reason)
{
    if (m_finished)
        return;
    InterfaceHandler->updateStatusMessage(QStringLiteral("Fehler - 101"), -1);
    logCommand(QStringLiteral("*** SMTP ERROR 101 - ") + ErrorTexts::socketError(101));
    if (!reason.isEmpty())
        logCommand(QStringLiteral(" ~ Status: ") + reason);
    abandonWriter();
    abortSocket();
    if (InterfaceHandler->reportStage() == 1)
        InterfaceHandler->setReportStage(2);
    SMTP_Finish();
}

void SmtpConnection::TimedOut()
{
    hasTimedOut = true;
    abandonWriter();
}

// ---- reply parsing ----

void SmtpConnection::SMTP_ReadParse()
{
    guarded("[SMTP_Socket] SMTP_ReadParse (method)", [&] {
        if (!m_replies.hasReply())
            return;
        const SmtpReply reply = m_replies.reply();
        const QList<SmtpReplyLine>& lines = reply.lines();

        if (Status_StartTLS_Sent) {
            auto is220 = [](const SmtpReplyLine& l) { return l.code == 220; };
            bool legit = is220(reply.lastLine());
            for (qsizetype i = 0; i + 1 < lines.size(); ++i)
                legit = legit && lines[i].text.startsWith("220-");
            const bool any220 = std::any_of(lines.begin(), lines.end(), is220);
            // The answer to STARTTLS must be the last thing before the
            // handshake: anything more could be injected plain text.
            if (legit && !(m_socket && m_socket->bytesAvailable() > 0)) {
                m_replies.clear();
                InterfaceHandler->updateStatusMessage(QStringLiteral("Verbunden mit dem SMTP Server..."), 0);
                startTls();
                return;
            }
            // A multi-line 220 may come in more than one read.
            const bool continuing = std::all_of(lines.begin(), lines.end(),
                                                [](const SmtpReplyLine& l) { return l.text.startsWith("220-"); });
            if (continuing)
                return;
            // Going on in plain text, whatever the answer was, would expose
            // what TLS was asked to protect.
            const QByteArray& last = reply.lastLine().text;
            const bool refused = last.size() >= 3 && (last.at(0) == '4' || last.at(0) == '5')
                                 && (last.size() == 3 || last.at(3) == ' ');
            m_replies.clear();
            logCommand(any220    ? QStringLiteral(" ~ Status: Unexpected data after STARTTLS answer")
                       : refused ? QStringLiteral(" ~ Status: STARTTLS refused")
                                 : QStringLiteral(" ~ Status: Unexpected answer to STARTTLS"));
            SMTP_FatalError();
            return;
        }

        if (SMTP_stage == -1) {
            for (const SmtpReplyLine& l : lines) {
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

void SmtpConnection::handleReply(int code, const QString& line)
{
    // Replies that only show their status and hand over to one handler.
    struct PlainReply {
        int code;
        const char* status;
        int kind;
        void (SmtpConnection::*handle)();
    };
    static const PlainReply plainReplies[] = {
        {421, "Error - Service not available.", -1, &SmtpConnection::SMTP_FatalError},
        {450, "Error - Mailbox unavailable.", -1, &SmtpConnection::SMTP_Err_Dispatcher},
        {451, "Error - Error in processing.", -1, &SmtpConnection::SMTP_Err_Dispatcher},
        {502, "Error - Command not implemented.", -1, &SmtpConnection::SMTP_FatalError},
        {504, "Error - Command parameter not implemented.", -1, &SmtpConnection::SMTP_FatalError},
        {535, "Error - ESMTP authentication failed.", 1, &SmtpConnection::SMTP_FatalError},
        {551, "Error - User not local; please try <forward-path>.", -1, &SmtpConnection::SMTP_Err_Dispatcher},
        {552, "Error - Exceeded storage allocation.", -1, &SmtpConnection::SMTP_Err_Dispatcher},
        {553, "Error - Domain name required.", -1, &SmtpConnection::SMTP_Err_Authentication},
        {554, "Error - Transaction failed.", -1, &SmtpConnection::SMTP_Err_Dispatcher},
        {555, "Error - Transaction failed.", -1, &SmtpConnection::SMTP_Err_Dispatcher},
        {556, "Error - Transaction failed.", -1, &SmtpConnection::SMTP_Err_Dispatcher},
        {571, "Error - Relaying denied.", -1, &SmtpConnection::SMTP_Err_Dispatcher},
    };
    for (const PlainReply& reply : plainReplies) {
        if (reply.code == code) {
            InterfaceHandler->updateStatusMessage(QString::fromLatin1(reply.status), reply.kind);
            (this->*reply.handle)();
            return;
        }
    }
    auto status = [&](const QString& s, int kind) { InterfaceHandler->updateStatusMessage(s, kind); };
    switch (code) {
    case 220:
        status(QStringLiteral("Verbunden mit dem SMTP Server..."), 0);
        SMTP_SendCommand_HELO();
        break;
    case 221:
        SMTP_Stage4_Dispatch();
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
        if (code == 251)
            status(QStringLiteral("User not local; will forward to <forward-path>."), -1);
        if (m_pendingRcpt > 0 && (SMTP_stage == 1 || SMTP_stage == 2)) {
            m_accepted.push_back(m_pendingRcpt);
            m_pendingRcpt = 0;
        }
        if (code == 251 && SMTP_stage != 2) {
            SMTP_Stage1_Dispatch();
            break;
        }
        switch (SMTP_stage) {
        case 3:
            // Only the end of a message sent whole delivers it.
            if (!m_dataAnswered || !m_writer || !m_writer->isFinished()) {
                protocolViolation(QStringLiteral("Unexpected reply before the end of the message"));
                break;
            }
            m_dataAnswered = false;
            markAccepted();
            SMTP_Stage3_Dispatch();
            break;
        case 2:
            sendData();
            break;
        case 1:
            SMTP_Stage1_Dispatch();
            break;
        case 0:
            beginSending();
            break;
        case -1:
            status(QStringLiteral("Benutzer-Identifizierung senden ..."), 0);
            if (m_ehloOffersStartTls && !isSecure()) {
                // Never hand a password to a plain connection that could be secured.
                Status_StartTLS_Sent = true;
                logCommand(QStringLiteral("> STARTTLS"));
                writeLine(QStringLiteral("STARTTLS"));
            } else if (BulkSettings->Account_AuthIsFallback && !isSecure()) {
                // The password was given for POP, not for this server: in the
                // clear it stays here, and the dialogue goes on without it.
                logCommand(QStringLiteral(" ~ Status: No TLS, sending without ESMTP authentication"));
                beginSending();
            } else {
                sendAuth();
            }
            break;
        default:
            break;
        }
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
        if (SMTP_stage != 3 || m_dataAnswered) {
            protocolViolation(QStringLiteral("Unexpected request for the message"));
            break;
        }
        m_dataAnswered = true;
        status(QStringLiteral("Mailtext senden ..."), 0);
        if (!BulkSettings->Delivery_Singly && BulkSettings->Delivery_Group < 1)
            InterfaceHandler->setProgress(0, 0);
        if (Preferences::current().Prefs_DeliveryReport == 1 && InterfaceHandler->reportStage() == 1) {
            InterfaceHandler->setReportStage(2);
            UpdateTitle = false;
            SMTP_SendReport();
        } else {
            UpdateTitle = true;
            SMTP_SendMessage();
        }
        break;
    case 452: {
        status(QStringLiteral("Error - Insufficient system storage."), -1);
        const bool beforeAnyRecipient = m_pendingRcpt == 0;
        // The transaction is abandoned: none of its recipients is delivered.
        abandonWriter();
        m_accepted.clear();
        m_pendingRcpt = 0;
        // Asked again and again, a server whose storage stays full would
        // keep the run going for ever: a 452 that no recipient got past
        // counts as a reconnect attempt, as a time-out does.
        if (beforeAnyRecipient && TimeOut
            && ++TimeOut->Retries > Environment::current().constants.Prefs_SMTPRetries) {
            logCommand(QStringLiteral(" ~ Status: Insufficient system storage, giving up!"));
            giveUp();
            break;
        }
        sendQuit();
        break;
    }
    case 500:
        status(QStringLiteral("Error - Syntax error - Command unrecognized."), -1);
        if (SMTP_stage == -1 && BulkSettings->Account_Authentication == 2) {
            SMTP_stage = 0;
            logCommand(QStringLiteral("> HELO ") + SenderDomain());
            writeLine(QStringLiteral("HELO ") + SenderDomain());
        } else {
            SMTP_Err_Dispatcher();
        }
        break;
    case 501:
        status(QStringLiteral("Error - Mail not sent. Bad Sender or delivery address."), -1);
        if (SMTP_stage == -1)
            SMTP_FatalError();
        else
            SMTP_Err_Dispatcher();
        break;
    case 503:
        status(QStringLiteral("Error - Bad sequence of commands."), -1);
        if (SMTP_stage == -1) {
            // Already logged in: the AUTH is over, and no later 334 is ours.
            m_authSent = false;
            SMTP_Stage3_Dispatch();
        } else if (SMTP_stage == 1) {
            m_pendingRcpt = 0;
            SMTP_Stage1_Dispatch();
        } else {
            SMTP_Err_Dispatcher();
        }
        break;
    case 521:
        status(QStringLiteral("Error - ") + line, -1);
        SMTP_FatalError();
        break;
    case 530:
        status(QStringLiteral("Error - Delivery not allowed to non-local recipient."), -1);
        if (text::Contains(line, QStringLiteral("STARTTLS")) && !isSecure()) {
            Status_StartTLS_Sent = true;
            logCommand(QStringLiteral("> STARTTLS"));
            writeLine(QStringLiteral("STARTTLS"));
        } else {
            SMTP_FatalError();
        }
        break;
    case 550:
        SMTP_Err_Authentication();
        break;
    default:
        break;
    }
}

void SmtpConnection::startTls()
{
    Status_StartTLS_Sent = false;
    if (!m_socket)
        return;
    // Nothing read before the handshake may count afterwards.
    m_replies.clear();
    mTempBuffer.clear();
    m_ehloOffersStartTls = false;
    m_authSent = false;
    m_pendingRcpt = 0;
    m_accepted.clear();
    SMTP_stage = -666;
    m_tlsUpgraded = true;
    if ((m_socket->openMode() & QIODevice::Unbuffered) && !moveToBufferedSocket()) {
        onError(QAbstractSocket::UnknownSocketError);
        return;
    }
    m_socket->setSslConfiguration(VerifyingSslConfiguration());
    m_socket->setPeerVerifyName(Address);
    m_socket->startClientEncryption();
}

// ---- greeting and authentication ----

void SmtpConnection::SMTP_SendCommand_HELO()
{
    if (SMTP_stage != -666)
        return;
    m_ehloOffersStartTls = false;
    m_greetedForAuth = BulkSettings->Account_Authentication == 2;
    if (m_greetedForAuth) {
        SMTP_stage = -1;
        logCommand(QStringLiteral("> EHLO ") + SenderDomain());
        writeLine(QStringLiteral("EHLO ") + SenderDomain());
    } else {
        SMTP_stage = 0;
        logCommand(QStringLiteral("> HELO ") + SenderDomain());
        writeLine(QStringLiteral("HELO ") + SenderDomain());
    }
}

void SmtpConnection::sendAuth()
{
    m_authSent = true;
    const RunSettings& s = *BulkSettings;
    switch (s.Account_SMTPAuthType) {
    case 1: {
        logCommand(QStringLiteral("> AUTH PLAIN ") + s.Account_UserID + u' ' + maskOf(s.Account_Password));
        const QByteArray token = QByteArray(1, '\0') + s.Account_UserID.toUtf8() + QByteArray(1, '\0')
                                 + s.Account_Password.toUtf8();
        Write("AUTH PLAIN " + token.toBase64() + "\r\n");
        break;
    }
    case 2:
        logCommand(QStringLiteral("> AUTH CRAM-MD5"));
        writeLine(QStringLiteral("AUTH CRAM-MD5"));
        break;
    default:
        logCommand(QStringLiteral("> AUTH LOGIN"));
        writeLine(QStringLiteral("AUTH LOGIN"));
        break;
    }
}

void SmtpConnection::authStep(const QString& line)
{
    const RunSettings& s = *BulkSettings;
    const qsizetype space = line.indexOf(u' ');
    const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
    if (s.Account_SMTPAuthType == 0) {
        const QString decoded = QString::fromUtf8(QByteArray::fromBase64(rest.toLatin1()));
        // Servers word the first prompt "Username:" or "User Name"; both ask
        // for the account.
        if (text::Contains(decoded, QStringLiteral("Username")) || text::Contains(decoded, QStringLiteral("User Name"))) {
            logCommand(QStringLiteral("> ") + s.Account_UserID);
            Write(s.Account_UserID.toUtf8().toBase64() + "\r\n");
        } else if (text::Contains(decoded, QStringLiteral("Password"))) {
            logCommand(QStringLiteral("> ") + maskOf(s.Account_Password));
            Write(s.Account_Password.toUtf8().toBase64() + "\r\n");
        }
    } else if (s.Account_SMTPAuthType == 2) {
        const QString answer = SMTP_CRAMMD5Auth(s.Account_UserID, s.Account_Password, rest);
        const QString digest = QString::fromUtf8(QByteArray::fromBase64(answer.toLatin1())).section(u' ', -1);
        logCommand(QStringLiteral("> ") + s.Account_UserID + u' ' + maskOf(digest));
        writeLine(answer);
    }
}

QString SmtpConnection::SMTP_CRAMMD5Auth(const QString& user, const QString& password, const QString& challenge)
{
    // QMessageAuthenticationCode hashes keys longer than the block first,
    // as RFC 2104 asks.
    const QByteArray decoded = QByteArray::fromBase64(challenge.toLatin1());
    const QByteArray digest =
        QMessageAuthenticationCode::hash(decoded, password.toUtf8(), QCryptographicHash::Md5).toHex();
    return QString::fromLatin1((user.toUtf8() + ' ' + digest).toBase64());
}

// ---- transactions ----

int SmtpConnection::rowOf(int entry) const
{
    if (entry < 1 || entry > SMTP_Rcpt.size())
        return -1;
    const QStringView field = tabField(SMTP_Rcpt.at(entry - 1), 3);
    bool plain = false;
    const int row = field.toInt(&plain);
    return plain ? row : int(text::Val(field.toString()));
}

QString SmtpConnection::addressOf(int entry) const
{
    if (entry < 1 || entry > SMTP_Rcpt.size())
        return QString();
    return tabField(SMTP_Rcpt.at(entry - 1), 2).toString();
}

void SmtpConnection::beginSending()
{
    InterfaceHandler->updateStatusMessage(QStringLiteral("Senden von ..."), 0);
    SMTP_stage = 1;
    InterfaceHandler->setProgress(0, 100);
    sendMailFrom();
}

void SmtpConnection::sendMailFrom()
{
    const QString& from = BulkSettings->Sender_Email;
    if (!isSafeAddress(from)) {
        logCommand(QStringLiteral(" ~ Status: Invalid sender address"));
        SMTP_FatalError();
        return;
    }
    m_pendingRcpt = 0;
    m_accepted.clear();
    logCommand(QStringLiteral("> MAIL FROM:<") + from + u'>');
    writeLine(QStringLiteral("MAIL FROM:<") + from + u'>');
}

void SmtpConnection::sendQuit()
{
    SMTP_stage = 4;
    logCommand(QStringLiteral("> QUIT "));
    writeLine(QStringLiteral("QUIT"));
}

bool SmtpConnection::transactionEnds(int p) const
{
    const int n = int(SMTP_Rcpt.size());
    const RunSettings& s = *BulkSettings;
    // Groups hold exactly Delivery_Group entries.
    if (s.Delivery_Group >= 1 && !s.Delivery_Singly)
        return p > n || (p > 1 && (p - 1) % s.Delivery_Group == 0);
    return p > n || s.Delivery_Singly;
}

void SmtpConnection::SMTP_Stage1_Dispatch()
{
    guarded("[SMTP_Socket] SMTP_Stage1_Dispatch (method)", [&] {
        for (;;) {
            const int n = int(SMTP_Rcpt.size());
            int& p = SMTP_RcptPointer;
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
                if (!InterfaceHandler->isRecipientLocked(row)) {
                    InterfaceHandler->lockRecipient(row);
                    break;
                }
                ++p;
            }
            const QString address = addressOf(p);
            if (!isSafeAddress(address)) {
                InterfaceHandler->recipientFailed(rowOf(p));
                ++p;
                if (!transactionEnds(p))
                    continue;
                if (!m_accepted.empty()) {
                    endTransactionWithoutPending();
                    return;
                }
                // Nothing named yet: the open transaction takes the next
                // entry unless a group ends here.
                const int g = BulkSettings->Delivery_Group;
                if (p > n || (g >= 1 && p > 1 && (p - 1) % g == 0)) {
                    SMTP_Stage3_Dispatch();
                    return;
                }
                continue;
            }
            InterfaceHandler->updateStatusMessage(QStringLiteral("RCPT senden ") + address, 0);
            logCommand(QStringLiteral("> RCPT TO:<") + address + QStringLiteral("> [") + QString::number(p) + u'/'
                       + QString::number(n) + u']');
            writeLine(QStringLiteral("RCPT TO:<") + address + u'>');
            m_pendingRcpt = p;
            ++p;
            if (transactionEnds(p))
                SMTP_stage = 2;
            return;
        }
    });
}

void SmtpConnection::endTransactionWithoutPending()
{
    if (!m_accepted.empty())
        sendData();
    else
        SMTP_Stage3_Dispatch();
}

void SmtpConnection::sendData()
{
    InterfaceHandler->updateStatusMessage(QStringLiteral("Mails senden ..."), 0);
    SMTP_stage = 3;
    // This DATA's 354 is still to come, whatever an earlier message on the
    // connection was answered.
    m_dataAnswered = false;
    writeLine(QStringLiteral("DATA"));
}

void SmtpConnection::markAccepted()
{
    InterfaceHandler->updateStatusMessage(QStringLiteral("Mail erfolgreich versandt!"), 0);
    const RunSettings& s = *BulkSettings;
    if (!s.Delivery_Singly && s.Delivery_TestMode) {
        if (!m_accepted.empty())
            InterfaceHandler->messageSent(-1, UpdateTitle);
    } else {
        for (int entry : m_accepted)
            InterfaceHandler->messageSent(rowOf(entry), UpdateTitle);
    }
    m_accepted.clear();
    SMTP_LastPointer = SMTP_RcptPointer;
}

void SmtpConnection::SMTP_Stage3_Dispatch()
{
    guarded("[SMTP_Socket] SMTP_Stage3_Dispatch (method)", [&] {
        const int n = int(SMTP_Rcpt.size());
        const int p = SMTP_RcptPointer;
        const int g = BulkSettings->Delivery_Group;
        if (p > n || (g >= 1 && p > 1 && (p - 1) % g == 0)) {
            logCommand(QStringLiteral(" ~ Status: Stage 3 dispatch done [") + QString::number(p) + u'/'
                       + QString::number(n) + u']');
            sendQuit();
        } else {
            InterfaceHandler->updateStatusMessage(QStringLiteral("Senden von ..."), 0);
            SMTP_stage = 1;
            sendMailFrom();
        }
    });
}

void SmtpConnection::SMTP_Stage4_Dispatch()
{
    guarded("[SMTP_Socket] SMTP_Stage4_Dispatch (method)", [&] {
        SMTP_stage = -666;
        abortSocket();
        const int n = int(SMTP_Rcpt.size());
        const int p = SMTP_RcptPointer;
        logCommand(QStringLiteral(" ~ Status: Stage 4 dispatch done [") + QString::number(p) + u'/'
                   + QString::number(n) + u']');
        SMTP_LastPointer = p;
        if (n < p) {
            SMTP_Finish();
        } else if (BulkSettings->Delivery_Group >= 1 && BulkSettings->Delivery_Interval >= 1) {
            IntervalTimer->Start(BulkSettings->Delivery_Interval);
            IntervalStatusUpdate->Start();
        } else if (BulkSettings->Account_Authentication == 1
                   || (BulkSettings->Account_Authentication == 3 && !InterfaceHandler->isPopConnected())) {
            POP_Connect();
        } else {
            Connect();
        }
    });
}

// ---- errors ----

void SmtpConnection::SMTP_Err_Dispatcher()
{
    guarded("[SMTP_Socket] SMTP_Err_Dispatcher (method)", [&] {
        if (Preferences::current().Prefs_DeliveryReport == 1 && InterfaceHandler->reportStage() == 1) {
            InterfaceHandler->setReportStage(2);
            SMTP_Finish();
            return;
        }
        const int p = SMTP_RcptPointer;
        switch (SMTP_stage) {
        case 0:
            InterfaceHandler->recipientFailed(rowOf(p));
            break;
        case 1:
            if (m_pendingRcpt > 0) {
                InterfaceHandler->recipientFailed(rowOf(m_pendingRcpt));
                m_pendingRcpt = 0;
                SMTP_Stage1_Dispatch();
            } else {
                // The sender was refused: no recipient has been named yet.
                if (p <= SMTP_Rcpt.size())
                    InterfaceHandler->recipientFailed(rowOf(p));
                ++SMTP_RcptPointer;
                SMTP_Stage3_Dispatch();
            }
            break;
        case 2:
            InterfaceHandler->recipientFailed(rowOf(m_pendingRcpt > 0 ? m_pendingRcpt : p - 1));
            m_pendingRcpt = 0;
            // Recipients already accepted still get the message.
            if (!m_accepted.empty())
                endTransactionWithoutPending();
            else
                SMTP_Stage3_Dispatch();
            break;
        case 3:
            abandonWriter();
            if (m_accepted.empty())
                InterfaceHandler->recipientFailed(rowOf(p - 1));
            for (int entry : m_accepted)
                InterfaceHandler->recipientFailed(rowOf(entry));
            m_accepted.clear();
            SMTP_Stage3_Dispatch();
            break;
        default:
            break;
        }
    });
}

void SmtpConnection::SMTP_Err_Authentication()
{
    guarded("[SMTP_Socket] SMTP_Err_Authentication (method)", [&] {
        RunSettings& s = *BulkSettings;
        const int n = int(SMTP_Rcpt.size());
        // Whether this connection greeted for SMTP AUTH, not whether the
        // run has switched to it: another connection may have switched
        // after this one greeted plainly, and this one still gets its try.
        if (!text::Trim(s.Account_UserID).isEmpty() && !text::Trim(s.Account_Password).isEmpty()
            && !m_greetedForAuth) {
            // Only a refused recipient is named again once logged in. A
            // refused sender has named nobody, and the entry before the
            // pointer may already be delivered.
            if (m_pendingRcpt > 0)
                SMTP_RcptPointer = m_pendingRcpt;
            logCommand(QStringLiteral(" ~ Status: Relaying denied error, let's try ESMTP authentication scheme [")
                       + QString::number(SMTP_RcptPointer) + u'/' + QString::number(n) + u']');
            m_pendingRcpt = 0;
            m_accepted.clear();
            SMTP_stage = -666;
            s.Account_Authentication = 2;
            s.Account_AuthIsFallback = true;
            SMTP_SendCommand_HELO();
        } else {
            logCommand(QStringLiteral(" ~ Status: Relaying denied error, giving up!"));
            InterfaceHandler->updateStatusMessage(QStringLiteral("Error - Mailbox unavailable."), -1);
            SMTP_Err_Dispatcher();
        }
    });
}

void SmtpConnection::protocolViolation(const QString& what)
{
    logCommand(QStringLiteral(" ~ Status: ") + what);
    SMTP_FatalError();
}

void SmtpConnection::SMTP_FatalError()
{
    guarded("[SMTP_Socket] SMTP_FatalError (method)", [&] {
        logCommand(QStringLiteral(" ~ Status: Fatal error, giving up!"));
        abandonWriter();
        m_accepted.clear();
        m_pendingRcpt = 0;
        if (InterfaceHandler->reportStage() == 1)
            InterfaceHandler->setReportStage(2);
        InterfaceHandler->setTotalRetries(1000);
        SMTP_Finish();
    });
}

// ---- writers and the end ----

void SmtpConnection::abandonWriter()
{
    if (m_writer)
        m_writer->abandon();
}

void SmtpConnection::SMTP_SendMessage()
{
    guarded("[SMTP_Socket] SMTP_SendMessage (method)", [&] {
        MessageWriter* w = writerFactory ? writerFactory(*this, false) : new PlainMessageWriter(*this);
        m_writer.reset(w);
        SendMessage = w;
        if (w)
            w->start();
    });
}

void SmtpConnection::SMTP_SendReport()
{
    guarded("[SMTP_Socket] SMTP_SendReport (method)", [&] {
        MessageWriter* w = writerFactory ? writerFactory(*this, true) : new PlainMessageWriter(*this);
        SendMessage = nullptr;
        m_writer.reset(w);
        if (w)
            w->start();
    });
}

void SmtpConnection::SMTP_Finish()
{
    guarded("[SMTP_Socket] SMTP_Finish (method)", [&] {
        if (m_finished)
            return;
        m_finished = true;
        Connected = false;
        hasTimedOut = false;
        hasDropped = false;
        abandonWriter();
        TimeOut->Stop();
        IntervalTimer->Stop();
        SMTP_stage = -666;
        InterfaceHandler->connectionFinished();
    });
}

void SmtpConnection::giveUp()
{
    // A report that can no longer be sent is over.
    if (InterfaceHandler->reportStage() == 1)
        InterfaceHandler->setReportStage(2);
    SMTP_Abandon();
    SMTP_Finish();
}

void SmtpConnection::SMTP_Abandon()
{
    if (TimeOut)
        TimeOut->Stop();
    if (IntervalTimer)
        IntervalTimer->Stop();
    abandonWriter();
    abortSocket();
    if (POPSocket)
        POPSocket->Close();
    Connected = false;
    SMTP_stage = -666;
}

void SmtpConnection::POP_Connect()
{
    guarded("[SMTP_Socket] POP_Connect (method)", [&] {
        if (!popConnector) {
            Connect();
            return;
        }
        if (POPSocket)
            POPSocket->Close();
        InterfaceHandler->updateStatusMessage(QStringLiteral("Warten auf ") + BulkSettings->Account_POPAddress, 0);
        popConnector(*this);
    });
}

QString SmtpConnection::SMTP_NewMessageID() const { return SMTP_NewMessageID(Environment::current().now()); }

QString SmtpConnection::SMTP_NewMessageID(const QDateTime& now) const
{
    QString id;
    guarded("[SMTP_Socket] SMTP_NewMessageID (method)", [&] {
        QString letters;
        for (int i = 0; i < 8; ++i)
            letters += QChar(u'A' + int(QRandomGenerator::global()->generateDouble() * 25));
        const QString& from = BulkSettings->Sender_Email;
        const qsizetype at = from.indexOf(u'@');
        id = u'<' + QString::number(now.date().month()) + QString::number(now.date().day())
             + QString::number(now.time().hour()) + QString::number(now.time().minute()) + u'.' + letters + u'@'
             + (at < 0 ? QString() : from.mid(at + 1)) + u'>';
    });
    return id;
}

} // namespace engine
