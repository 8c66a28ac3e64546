#pragma once
// What a POP3 log-in needs of its connection to the server. The socket
// adapter (Pop3Login) implements it over a QSslSocket; it tells its
// Pop3Conversation of events through connected(), received() and
// transportError().

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace engine {

class Pop3Transport {
public:
    virtual ~Pop3Transport() = default;

    /// Opens a connection; with `tlsFromStart` it counts as up only once
    /// the server's certificate has been checked.
    virtual void connectTo(const QString& host, quint16 port, bool tlsFromStart) = 0;
    /// Sends `bytes` as they are; dropped unless the connection is up.
    virtual void write(const QByteArray& bytes) = 0;
    /// Ends the connection at once, with no event for it.
    virtual void close() = 0;
    /// True from connectTo until close.
    virtual bool isOpen() const = 0;
};

} // namespace engine
