/*
 * Implements Pop3Transport over a QSslSocket that belongs to this log-in. connectTo first closes
 * any earlier socket and then builds a new one with its own signal connections. Socket signals are
 * passed into the owned Pop3Conversation inside guarded handlers. close cuts those connections
 * before it aborts the socket, and isOpen is true just while a socket exists.
 */
#include "engine/Pop3Login.h"

#include "engine/ErrorTexts.h"
#include "engine/SmtpConnection.h"
#include "platform/FailureGuard.h"

namespace engine {

// The conversation is handed this object as its transport; the Pop3Transport base is built before
// the members, so the reference is valid.
Pop3Login::Pop3Login(Pop3DocumentView* document, SmtpConversation* origin, TlsChoice tls, QObject* parent)
    : QObject(parent), m_conversation(*this, document, origin, tls)
{
}

Pop3Login::~Pop3Login() { close(); }

void Pop3Login::connectTo(const QString& host, quint16 port, bool tlsFromStart)
{
    // A reconnect therefore always starts from a fresh socket, and no signal of the old one
    // reaches the conversation.
    close();
    m_host = host;
    m_socket = new QSslSocket(this);
    // The same verifying TLS settings as the SMTP connections; the peer name set next is the one
    // the certificate must carry.
    m_socket->setSslConfiguration(SmtpConnection::VerifyingSslConfiguration());
    m_socket->setPeerVerifyName(host);
    // A secure connection is up once its handshake has succeeded.
    connect(m_socket, tlsFromStart ? &QSslSocket::encrypted : &QSslSocket::connected, this, &Pop3Login::onConnected);
    connect(m_socket, &QSslSocket::readyRead, this, &Pop3Login::onReadyRead);
    connect(m_socket, &QSslSocket::errorOccurred, this, &Pop3Login::onError);
    connect(m_socket, &QSslSocket::sslErrors, this, &Pop3Login::onSslErrors);
    if (tlsFromStart)
        m_socket->connectToHostEncrypted(host, port, host);
    else
        m_socket->connectToHost(host, port);
}

void Pop3Login::write(const QByteArray& bytes)
{
    // Bytes written before the connection is up, or after close, are dropped, as Pop3Transport
    // promises.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

void Pop3Login::close()
{
    if (!m_socket)
        return;
    // Disconnecting first keeps the abort from raising events into the conversation. deleteLater
    // instead of delete, because close can run inside one of this socket's own signal handlers.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

// ---- socket events ----

void Pop3Login::onConnected()
{
    guarded("[POP3_Socket] Connected (event)", [&] { m_conversation.connected(); });
}

void Pop3Login::onReadyRead()
{
    guarded("[POP3_Socket] DataAvailable (event)", [&] {
        if (m_socket)
            m_conversation.received(m_socket->readAll());
    });
}

void Pop3Login::onError(QAbstractSocket::SocketError error)
{
    guarded("[POP3_Socket] Error (event)", [&] {
        if (m_socket)
            m_conversation.transportError(ErrorTexts::SocketErrorCode(error), m_socket->errorString());
    });
}

void Pop3Login::onSslErrors(const QList<QSslError>& errors)
{
    guarded("[POP3_Socket] Error (event)", [&] {
        // Certificate problems are reported as code 101 with a text naming the host. The errors
        // are not ignored, so the handshake does not go on.
        m_conversation.transportError(101, ErrorTexts::UntrustedCertificateText(m_host, errors));
    });
}

} // namespace engine
