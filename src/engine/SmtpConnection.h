#pragma once
// One SMTP connection of a sending run.
//
// It works alone through its own collection of delivery entries: greets,
// authenticates when asked, names the recipients of each transaction, has
// the message written, reports every recipient as sent or failed through
// the interface handler, closes after each group and reconnects for the
// next, and tells the document when it has finished. The dialogue is driven
// only by the server's replies; nothing here blocks or spins an event loop.

#include "engine/RunSetup.h"
#include "engine/SmtpReply.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class RunObserver;
class MessageWriter;
class Pop3Login;
class IdleTimeout;
class GroupPause;
class GroupPauseCountdown;

/// What a connection reads from its document beyond the interface handler.
/// Without a document the connection falls back on the run's settings.
class SmtpDocumentView {
public:
    virtual ~SmtpDocumentView() = default;
    virtual int SMTP_Auth() const = 0;          ///< the document's PopAuth choice
    virtual bool isPOPConnected() const = 0;
    virtual QString Pop_IntervalText() const = 0; ///< "hh:mm"
    virtual QString StatusMessage() const = 0;
};

class SmtpConnection : public QObject {
    Q_OBJECT
public:
    SmtpConnection(RunObserver* handler, std::shared_ptr<RunSettings> settings,
                std::shared_ptr<const MessageTexts> message, SmtpDocumentView* document, int num,
                int pointer, const QStringList& entries, int ssl, QObject* parent = nullptr);
    ~SmtpConnection() override;

    // Fields
    int SMTP_RcptPointer = 1;
    QStringList SMTP_Rcpt;
    int SMTP_stage = -666;
    QByteArray crlf;
    int Num = 0;
    bool Connected = false;
    bool DataSent = false;
    SmtpDocumentView* TargetDlg = nullptr;
    IdleTimeout* TimeOut = nullptr;
    bool hasTimedOut = false;
    MessageWriter* SendMessage = nullptr;
    bool UpdateTitle = true;
    int SMTP_LastPointer = 1;
    bool hasDropped = false;
    QByteArray mTempBuffer;
    GroupPause* IntervalTimer = nullptr;
    GroupPauseCountdown* IntervalStatusUpdate = nullptr;
    RunObserver* InterfaceHandler = nullptr;
    std::shared_ptr<RunSettings> BulkSettings;
    std::shared_ptr<const MessageTexts> Message;
    bool Status_StartTLS_Sent = false;
    /// The POP3 log-in this connection opened before its next reconnect.
    std::unique_ptr<Pop3Login> POPSocket;

    QString Address;
    quint16 Port = 25;

    /// Opens (or reopens) the connection to Address:Port. An existing socket
    /// is aborted first, so every connect starts a fresh dialogue.
    void Connect();

    void SMTP_ReadParse();
    void SMTP_SendCommand_HELO();
    void SMTP_Stage1_Dispatch();
    void SMTP_Stage3_Dispatch();
    void SMTP_Stage4_Dispatch();
    void SMTP_Err_Dispatcher();
    void SMTP_Err_Authentication();
    void SMTP_FatalError();
    /// Logs `what` and gives the connection up: the dialogue is broken.
    void protocolViolation(const QString& what);
    void SMTP_SendMessage();
    void SMTP_SendReport();
    void SMTP_Finish();
    /// Stops everything of this connection without telling the document:
    /// timers, the writer, the socket.
    void SMTP_Abandon();
    /// The connection's attempts are used up: abandons it and finishes it,
    /// its unconfirmed recipients left unsent (a report in progress is over).
    void giveUp();
    /// Logs in to the POP3 server before reconnecting for the next group;
    /// the POP3 connection reconnects this one once the password is accepted.
    void POP_Connect();
    QString SMTP_NewMessageID() const;
    /// The Message-ID for the local time `now` (a writer that dates its
    /// message asks the clock once).
    QString SMTP_NewMessageID(const QDateTime& now) const;
    static QString SMTP_CRAMMD5Auth(const QString& user, const QString& password, const QString& challenge);
    void Log_Connection(const QString& text, int connection);
    /// Sends the bytes unchanged; dropped while the socket is not connected.
    void Write(const QByteArray& text);

    /// True while the connection carries TLS (from the start or upgraded).
    bool isSecure() const;
    bool isFinished() const { return m_finished; }
    /// True from Connect until the connection is closed or dropped.
    bool isConnectingOrConnected() const
    {
        return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState;
    }
    /// True while Write reaches the server.
    bool isWritable() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    /// Bytes waiting in the socket's send buffer.
    qint64 bytesToWrite() const;

    /// The time-out fired: the writer gives up its message.
    void TimedOut();

    /// An extra CA certificate file (PEM) trusted beside the system store.
    static void SetTrustedCAFile(const QString& path);
    /// The TLS settings of every connection of a run: the server's chain is
    /// checked against the system store and that extra CA.
    static QSslConfiguration VerifyingSslConfiguration();

    /// Makes the writer after 354 (`report` for the delivery report). Without
    /// one the plain message writer is used.
    std::function<MessageWriter*(SmtpConnection&, bool report)> writerFactory;
    /// Opens the POP3 connection (into POPSocket) before a reconnect; without
    /// one the connection reconnects at once.
    std::function<void(SmtpConnection&)> popConnector;

    /// The sender domain announced by HELO/EHLO.
    QString SenderDomain() const;

private:
    void onConnected();
    void onEncrypted();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError>& errors);
    void onBytesWritten(qint64 bytes);
    /// Reads what the socket holds into mTempBuffer; false when the read
    /// found the connection closed by the server.
    bool readAvailable();
    /// Connects the socket's signals to this connection's handlers.
    void watchSocket();
    /// Moves the open connection from the unbuffered plain socket to a new
    /// buffered one, as TLS needs; false when the descriptor cannot move.
    bool moveToBufferedSocket();

    void handleReply(int code, const QString& line);
    /// After the greeting (or authentication) succeeded: the first MAIL FROM.
    void beginSending();
    void sendMailFrom();
    void sendQuit();
    void sendAuth();
    void authStep(const QString& line);
    void startTls();
    void endTransactionWithoutPending();
    /// DATA for the recipients accepted so far.
    void sendData();
    bool transactionEnds(int p) const;
    int rowOf(int entry) const;
    QString addressOf(int entry) const;
    void markAccepted();
    void abandonWriter();
    void tlsFailure(const QString& reason);
    void logCommand(const QString& text);
    void writeLine(const QString& text);
    void abortSocket();

    QSslSocket* m_socket = nullptr;
    bool m_secureFromStart = false;
    bool m_tlsUpgraded = false;
    bool m_aborting = false;
    bool m_finished = false;
    bool m_ehloOffersStartTls = false;
    bool m_greetedForAuth = false; // this connection's last greeting was EHLO for SMTP AUTH
    // What the server may answer: 334 and 235 only after our AUTH, 354
    // only to our DATA, and the 250 that delivers a message only after the
    // message went out whole. Anything else is a server that lies.
    bool m_authSent = false;
    bool m_dataAnswered = false;
    bool m_sendCompleteSeen = false; // Qt reported a send complete during the last Write
    int m_pendingRcpt = 0;        // entry whose RCPT TO awaits its answer
    std::vector<int> m_accepted;  // entries the server accepted in this transaction
    std::unique_ptr<MessageWriter> m_writer;
    SmtpReplyReader m_replies;
};

} // namespace engine
