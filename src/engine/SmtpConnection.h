#pragma once
// One SMTP connection of a sending run: its conversation over a QSslSocket.
//
// The conversation (SmtpConversation) holds the dialogue; this class is the
// socket under it. It connects (TLS from the first byte or after STARTTLS,
// the server's certificate checked against the system store and the
// trusted CA file), writes what the conversation says, reads what the
// server sends, and maps the socket's errors onto the log's error codes.

#include "engine/SmtpConversation.h"
#include "engine/SmtpTransport.h"

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <memory>

namespace engine {

class SmtpConnection : public QObject, private SmtpTransport {
    Q_OBJECT
public:
    /// The arguments of SmtpConversation, which this connection owns.
    SmtpConnection(RunObserver* handler, std::shared_ptr<RunSettings> settings,
                   std::shared_ptr<const compose::MessageTexts> message, SmtpDocumentView* document, int num, int pointer,
                   const personalise::DeliveryEntries& entries, TlsChoice tls, QObject* parent = nullptr);
    ~SmtpConnection() override;

    SmtpConversation& conversation() { return m_conversation; }
    const SmtpConversation& conversation() const { return m_conversation; }

    /// An extra CA certificate file (PEM) trusted beside the system store.
    static void SetTrustedCAFile(const QString& path);
    /// The TLS settings of every connection of a run: the server's chain is
    /// checked against the system store and that extra CA.
    static QSslConfiguration VerifyingSslConfiguration();

private:
    // SmtpTransport
    void connectTo(const QString& host, quint16 port, bool tlsFromStart) override;
    void startTls() override;
    void write(const QByteArray& bytes, bool midMessage) override;
    void close() override;
    bool isSecure() const override;
    QString tlsProtocol() const override;
    bool isConnectingOrConnected() const override;
    bool isWritable() const override;
    bool hasUnreadBytes() const override;
    qint64 bytesToWrite() const override;

    void onConnected();
    void onEncrypted();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError>& errors);
    void onBytesWritten();
    /// Reads what the socket holds into m_read; false when the read found
    /// the connection closed by the server.
    bool readAvailable();
    /// Connects the socket's signals to this connection's handlers.
    void watchSocket();
    /// Moves the open connection from the unbuffered plain socket to a new
    /// buffered one, as TLS needs; false when the descriptor cannot move.
    bool moveToBufferedSocket();

    QSslSocket* m_socket = nullptr;
    QString m_host;               // the name the certificate must carry
    QByteArray m_read;            // the bytes of the last read
    bool m_aborting = false;      // our own abort is under way: no events
    bool m_sendCompleteSeen = false; // Qt reported a send complete during the last write
    SmtpConversation m_conversation;
};

} // namespace engine
