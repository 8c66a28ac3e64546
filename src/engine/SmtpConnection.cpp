#include "engine/SmtpConnection.h"

#include "engine/ErrorTexts.h"
#include "platform/FailureGuard.h"

#include <QPointer>
#include <QSslConfiguration>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace engine {

namespace {

QString& trustedCAFile()
{
    static QString path;
    return path;
}

} // namespace

SmtpConnection::SmtpConnection(RunObserver* handler, std::shared_ptr<RunSettings> settings,
                               std::shared_ptr<const compose::MessageTexts> message, SmtpDocumentView* document, int num,
                               int pointer, const personalise::DeliveryEntries& entries, TlsChoice tls, QObject* parent)
    : QObject(parent)
    , m_conversation(*this, handler, std::move(settings), std::move(message), document, num, pointer, entries, tls)
{
}

SmtpConnection::~SmtpConnection() { close(); }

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

// ---- the transport ----

bool SmtpConnection::isSecure() const { return m_socket && m_socket->isEncrypted(); }

QString SmtpConnection::tlsProtocol() const
{
    if (!isSecure())
        return {};
    switch (m_socket->sessionProtocol()) {
    case QSsl::TlsV1_2:
        return QStringLiteral("TLS 1.2");
    case QSsl::TlsV1_3:
        return QStringLiteral("TLS 1.3");
    default:
        // Versions before 1.2 are outside Qt's secure set; should a
        // library still settle on one, the report says no more than TLS.
        return QStringLiteral("TLS");
    }
}

bool SmtpConnection::isConnectingOrConnected() const
{
    return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState;
}

bool SmtpConnection::isWritable() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

bool SmtpConnection::hasUnreadBytes() const { return m_socket && m_socket->bytesAvailable() > 0; }

qint64 SmtpConnection::bytesToWrite() const { return m_socket ? m_socket->bytesToWrite() : 0; }

void SmtpConnection::write(const QByteArray& bytes, bool midMessage)
{
    m_sendCompleteSeen = false;
    m_socket->write(bytes);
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
                    onBytesWritten();
            },
            Qt::QueuedConnection);
        return;
    }
    onBytesWritten();
}

void SmtpConnection::close()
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

void SmtpConnection::connectTo(const QString& host, quint16 port, bool tlsFromStart)
{
    close();
    m_socket = new QSslSocket(this);
    m_host = host;
    m_read.clear();

    // A plain connection needs the TLS settings only if it is upgraded.
    if (tlsFromStart) {
        m_socket->setSslConfiguration(VerifyingSslConfiguration());
        m_socket->setPeerVerifyName(host);
    }

    watchSocket();

    // A plain connection is unbuffered: a command goes to the kernel in one
    // call and a reply is read in one, instead of Qt switching its write
    // watch on and off (and waking its event loop for each switch) around
    // every command. TLS from the start keeps Qt's buffers.
    if (tlsFromStart)
        m_socket->connectToHostEncrypted(host, port, host);
    else
        m_socket->connectToHost(host, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void SmtpConnection::startTls()
{
    if (!m_socket)
        return;
    m_read.clear();
    if ((m_socket->openMode() & QIODevice::Unbuffered) && !moveToBufferedSocket()) {
        onError(QAbstractSocket::UnknownSocketError);
        return;
    }
    m_socket->setSslConfiguration(VerifyingSslConfiguration());
    m_socket->setPeerVerifyName(m_host);
    m_socket->startClientEncryption();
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
    close();
    m_socket = new QSslSocket(this);
    watchSocket();
    if (!m_socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

// ---- socket events ----

void SmtpConnection::onConnected()
{
    guarded("[SMTP_Socket] Connected (event)", [&] {
        if (m_conversation.isFinished())
            return;
        // A message's last piece is short; it must not wait for the
        // server's acknowledgement of the piece before it.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_conversation.connected();
    });
}

void SmtpConnection::onEncrypted()
{
    guarded("[SMTP_Socket] Connected (event)", [&] { m_conversation.secured(); });
}

void SmtpConnection::onReadyRead()
{
    guarded("[SMTP_Socket] DataAvailable (event)", [&] {
        if (!m_socket)
            return;
        const QSslSocket* const reading = m_socket;
        const bool open = readAvailable();
        if (m_conversation.isFinished()) {
            m_read.clear();
            return;
        }
        // What came before a close counts: a reply cut off by it is the
        // server's fault, not a clean drop.
        if (!m_read.isEmpty())
            m_conversation.received(m_read);
        if (!open && m_socket == reading && !m_conversation.isFinished()) {
            // An unbuffered socket tells of the server's close only to the
            // read that found it: close it as Qt would, and report it.
            m_aborting = true;
            m_socket->abort();
            m_aborting = false;
            onError(QAbstractSocket::RemoteHostClosedError);
        }
    });
}

bool SmtpConnection::readAvailable()
{
    // One read per reply: readAll() would read again until the socket has
    // nothing more, which costs a system call that finds nothing.
    constexpr qsizetype kStep = 4096;
    m_read.clear();
    for (;;) {
        const qsizetype had = m_read.size();
        m_read.resize(had + kStep);
        const qint64 got = m_socket->read(m_read.data() + had, kStep);
        m_read.truncate(had + std::max<qint64>(got, 0));
        if (got < 0)
            return !(m_socket->openMode() & QIODevice::Unbuffered);
        if (got < kStep)
            return true;
    }
}

void SmtpConnection::onBytesWritten()
{
    m_sendCompleteSeen = true;
    guarded("[SMTP_Socket] SendComplete (event)", [&] {
        if (m_socket)
            m_conversation.sendComplete();
    });
}

void SmtpConnection::onError(QAbstractSocket::SocketError error)
{
    guarded("[SMTP_Socket] Error (event)", [&] {
        if (m_aborting)
            return;
        m_conversation.transportError(ErrorTexts::SocketErrorCode(error),
                                      m_socket ? m_socket->errorString() : QString());
    });
}

void SmtpConnection::onSslErrors(const QList<QSslError>& errors)
{
    guarded("[SMTP_Socket] Error (event)", [&] {
        m_conversation.certificateRefused(ErrorTexts::UntrustedCertificateText(m_host, errors));
    });
}

} // namespace engine
