#pragma once
// The POP3 log-in before sending: its conversation over a QSslSocket.
//
// The conversation (Pop3Conversation) holds the dialogue; this class is the
// socket under it: it connects (TLS verified like the SMTP connections),
// writes what the conversation says, reads what the server sends, and maps
// the socket's errors onto the log's error codes.

#include "engine/Pop3Conversation.h"
#include "engine/Pop3Transport.h"

#include <QObject>
#include <QSslSocket>
#include <QString>

namespace engine {

class Pop3Login : public QObject, private Pop3Transport {
    Q_OBJECT
public:
    /// The arguments of Pop3Conversation, which this log-in owns.
    Pop3Login(Pop3DocumentView* document, SmtpConversation* origin, TlsChoice tls, QObject* parent = nullptr);
    /// Stops silently; the document is not told.
    ~Pop3Login() override;

    Pop3Conversation& conversation() { return m_conversation; }
    const Pop3Conversation& conversation() const { return m_conversation; }

private:
    // Pop3Transport
    void connectTo(const QString& host, quint16 port, bool tlsFromStart) override;
    void write(const QByteArray& bytes) override;
    void close() override;
    bool isOpen() const override { return m_socket != nullptr; }

    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError>& errors);

    QSslSocket* m_socket = nullptr;
    QString m_host; // the name the certificate must carry
    Pop3Conversation m_conversation;
};

} // namespace engine
