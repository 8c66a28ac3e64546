#pragma once
// A scripted SMTP server on 127.0.0.1 for conversation tests.
//
// The script is a list of steps played in order over all connections the
// client makes: each step names what the client must send next (a prefix of
// its command line, "<connect>" for a new connection, "<data>" for the end
// of a message) and what the server answers. A step can answer in two
// pieces, stay silent or close the connection after answering. Everything
// the client sends is recorded.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

struct SmtpStep {
    enum Action { Reply, Split, Silent, Close };
    QByteArray expect;
    QByteArray reply;
    Action action = Reply;
};

/// The server's welcome and its answer to HELO.
inline QList<SmtpStep> GreetingSteps()
{
    return {{"<connect>", "220 hi\r\n"}, {"HELO", "250 hi\r\n"}};
}

/// One message the server accepts: MAIL FROM, RCPT TO, DATA and its end.
inline QList<SmtpStep> AcceptedMessageSteps()
{
    return {{"MAIL FROM", "250 ok\r\n"}, {"RCPT TO", "250 ok\r\n"}, {"DATA", "354 go\r\n"}, {"<data>", "250 ok\r\n"}};
}

/// The greeting, `accepted` messages the server accepts, then a MAIL FROM
/// it leaves unanswered: the run is on and stalled there.
inline QList<SmtpStep> AcceptThenStallSteps(int accepted)
{
    QList<SmtpStep> script = GreetingSteps();
    for (int i = 0; i < accepted; ++i)
        script += AcceptedMessageSteps();
    script += {{"MAIL FROM", "", SmtpStep::Silent}};
    return script;
}

/// The greeting and one message the server accepts; then it drops the
/// connection at the next MAIL FROM and leaves the reconnect unanswered
/// until its time-out: the run ends with recipients unsent.
inline QList<SmtpStep> AcceptThenDropSteps()
{
    return GreetingSteps() + AcceptedMessageSteps()
        + QList<SmtpStep>{{"MAIL FROM", "", SmtpStep::Close}, {"<connect>", "", SmtpStep::Silent}};
}

/// AcceptThenDropSteps, then the connection of the resumed run, which
/// delivers one more message and quits.
inline QList<SmtpStep> DropThenResumeSteps()
{
    return AcceptThenDropSteps() + GreetingSteps() + AcceptedMessageSteps()
        + QList<SmtpStep>{{"QUIT", "221 bye\r\n"}};
}

// Accepts every connection as a QSslSocket so any of them can turn secure.
class SslCapableServer : public QTcpServer {
protected:
    void incomingConnection(qintptr handle) override;
};

class ScriptedSmtpServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedSmtpServer(QList<SmtpStep> script, QObject* parent = nullptr);

    /// Serves `certificate`: from the first byte when `implicit`, else after
    /// a "220" answer to STARTTLS.
    void enableTls(const QSslCertificate& certificate, const QSslKey& key, bool implicit);

    quint16 port() const { return m_server.serverPort(); }
    bool scriptDone() const { return m_pos >= m_script.size(); }

    QByteArray received;          ///< every byte the client sent
    QList<QByteArray> lines;      ///< the client's command lines, without CR LF
    QList<bool> linesEncrypted;   ///< whether each line came over TLS
    QList<QByteArray> messages;   ///< raw DATA contents including the final ".\r\n"
    int connections = 0;
    QString failure;              ///< the first mismatch with the script

private:
    void onNewConnection();
    void onReadyRead(QSslSocket* socket);
    void startTls(QSslSocket* socket);
    void play(QSslSocket* socket, const QByteArray& what);

    SslCapableServer m_server;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_tls = false;
    bool m_implicitTls = false;
    QList<SmtpStep> m_script;
    qsizetype m_pos = 0;
    QByteArray m_lineBuffer;
    bool m_inData = false;
    QByteArray m_data;
};
