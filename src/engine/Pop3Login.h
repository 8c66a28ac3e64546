#pragma once
// The POP3 log-in that some SMTP servers want shortly before they accept mail.
//
// The connection does nothing but log in and out: after the greeting it
// sends USER and PASS, or APOP; once the server has accepted the password it
// starts the SMTP side (the run's connections, or the reconnect of the SMTP
// connection that asked for it) and then sends QUIT. No mail is listed or
// read. The dialogue is driven only by the server's replies, at most one
// "+OK" or "-ERR" per read event; it is bounded by one time-out from connect
// to its end.

#include <QByteArray>
#include <QObject>
#include <QSslSocket>
#include <QString>
#include <QTimer>

namespace engine {

class SmtpConversation;

/// What a POP3 connection reads from and reports to its document.
class Pop3DocumentView {
public:
    virtual ~Pop3DocumentView() = default;
    /// The authentication choice: 1 USER and PASS, 3 APOP; any other answers
    /// the greeting with nothing.
    virtual int SMTP_Auth() const = 0;
    /// The account and password as they are when each command is sent.
    virtual QString POP_AccountID() const = 0;
    virtual QString POP_Password() const = 0;
    virtual void setPOPConnected(bool connected) = 0;
    virtual void POP_ShowStatus(const QString& text, int kind) = 0;
    /// One entry of the connection log on connection 0; `text` ends with its line end.
    virtual void POP_Log(const QString& text) = 0;
    /// The document's own connection has logged in: the run's SMTP side starts.
    virtual void POP_LoggedIn() = 0;
    /// The document's own connection was refused or failed before its log-in:
    /// no SMTP connection will open, so the run has to end.
    virtual void POP_Refused() = 0;
};

class Pop3Login : public QObject {
    Q_OBJECT
public:
    /// `origin` is the SMTP connection that reconnects after the log-in, or
    /// nullptr for the document's own connection at the start of a run; it
    /// must outlive this connection. `ssl` above 0 means TLS from the first
    /// byte (verified like the SMTP connections).
    Pop3Login(Pop3DocumentView* document, SmtpConversation* origin, int ssl, QObject* parent = nullptr);
    /// Stops silently; the document is not told.
    ~Pop3Login() override;

    QByteArray POP_ReadBuffer;
    int POP_Stage = 0; ///< 0 greeting awaited, 1 USER sent, 2 PASS or APOP sent, 10 QUIT sent
    Pop3DocumentView* TargetDlg = nullptr;
    SmtpConversation* SMTP_Socket_Origin = nullptr;
    QByteArray crlf;
    QString Address;
    quint16 Port = 110;

    /// Address and port from "host" or "host:port"; without a port (or with
    /// port 0) 995 when an SSL choice is made, else 110.
    void SetHost(const QString& hostText);
    /// Opens the connection to Address:Port at stage 0 and starts the time-out.
    void Connect();
    /// Handles the first "+OK" or "-ERR" line of the buffer; complete lines
    /// before it that are neither are dropped (they are logged already).
    void POP_ReadParse();
    /// Ends the connection and its time-out at once, with no status, log line
    /// or further step; a connection that had come up clears POP_Connected.
    void Close();
    /// True from Connect until the dialogue has ended.
    bool isOpen() const { return m_socket != nullptr; }

private:
    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError>& errors);
    void onTimeOut();

    void answerOk(const QString& line);
    void answerErr(const QString& line);
    /// Ends the log-in with `status`: QUIT, and the run is told it was refused.
    void refuse(const QString& status);
    /// A platform error with its code; `reason` (certificate problems) is logged too.
    void fail(int code, const QString& reason);
    void startSmtpSide();
    void log(const QString& text);
    void writeCommand(const QString& command);
    void stop();

    int m_ssl = 0;
    QSslSocket* m_socket = nullptr;
    QTimer m_timeOut;
    bool m_up = false;       // connected (secured when TLS) and not yet closed
    bool m_loggedIn = false; // the SMTP side has been started
    bool m_refused = false;  // "-ERR" before the log-in; only QUIT's answer is left
};

} // namespace engine
