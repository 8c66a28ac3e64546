#pragma once
// What an SMTP conversation needs of its connection to the server.
//
// The conversation decides every command; the transport only carries bytes
// and reports what happened to them. The socket adapter (SmtpConnection)
// implements it over a QSslSocket, the conversation tests in memory. The
// transport tells its SmtpConversation of events through connected(),
// secured(), received(), sendComplete(), transportError() and
// certificateRefused().

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace engine {

/// The TLS a connection really used, as the delivery report names it.
struct NegotiatedTls {
    QString protocol;      ///< "TLS 1.3"; empty while no TLS was used
    bool upgraded = false; ///< begun by STARTTLS on a plain connection
};

class SmtpTransport {
public:
    virtual ~SmtpTransport() = default;

    /// Drops any connection there is (with no event for it) and opens a new
    /// one; with `tlsFromStart` the server's certificate is checked before
    /// anything is said.
    virtual void connectTo(const QString& host, quint16 port, bool tlsFromStart) = 0;
    /// Starts TLS on the open connection; secured() follows the handshake,
    /// as it follows the handshake of a connection secure from the start.
    virtual void startTls() = 0;
    /// Sends `bytes` as they are, on a connection that isWritable().
    /// sendComplete() follows once they have gone out; `midMessage` says
    /// that the writer of a message is between two chunks, so the report
    /// has to wait for the next turn of the event loop.
    virtual void write(const QByteArray& bytes, bool midMessage) = 0;
    /// Ends the connection at once, with no event for it.
    virtual void close() = 0;

    /// True while the connection carries TLS (from the start or upgraded).
    virtual bool isSecure() const = 0;
    /// The TLS version the handshake settled on ("TLS 1.3"); empty while
    /// the connection carries no TLS.
    virtual QString tlsProtocol() const = 0;
    /// True from connectTo until the connection is closed or dropped.
    virtual bool isConnectingOrConnected() const = 0;
    /// True while write reaches the server.
    virtual bool isWritable() const = 0;
    /// Bytes that have arrived and were not yet handed to received().
    virtual bool hasUnreadBytes() const = 0;
    /// Bytes written and not yet gone out.
    virtual qint64 bytesToWrite() const = 0;
};

} // namespace engine
