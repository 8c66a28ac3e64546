#pragma once
// The POP3 log-in that some SMTP servers want shortly before they accept
// mail, apart from its socket.
//
// The dialogue does nothing but log in and out: after the greeting it sends
// USER and PASS, or APOP; once the server has accepted the password it
// starts the SMTP side (the run's connections, or the reconnect of the SMTP
// connection that asked for it) and then sends QUIT. No mail is listed or
// read. It is driven only by the server's answers, at most one "+OK" or
// "-ERR" per read; it is bounded by one time-out from connect to its end.

#include "engine/Pop3Reply.h"
#include "engine/Pop3Transport.h"
#include "storage/AccountChoices.h"
#include "storage/StatusKind.h"

#include <QByteArray>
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
    virtual Authentication authentication() const = 0;
    /// The account and password as they are when each command is sent.
    virtual QString POP_AccountID() const = 0;
    virtual QString POP_Password() const = 0;
    virtual void setPOPConnected(bool connected) = 0;
    virtual void POP_ShowStatus(const QString& text, StatusKind kind) = 0;
    /// One entry of the connection log on connection 0; `text` ends with its line end.
    virtual void POP_Log(const QString& text) = 0;
    /// The document's own connection has logged in: the run's SMTP side starts.
    virtual void POP_LoggedIn() = 0;
    /// The document's own connection was refused or failed before its log-in:
    /// no SMTP connection will open, so the run has to end.
    virtual void POP_Refused() = 0;
};

class Pop3Conversation {
public:
    /// Where the log-in stands.
    enum class Stage {
        GreetingAwaited,
        UserSent,
        PasswordSent, ///< PASS or APOP
        QuitSent,     ///< after the log-in, or after "-ERR"
    };

    /// `transport` must outlive the conversation. `origin` is the SMTP
    /// connection that reconnects after the log-in, or nullptr for the
    /// document's own connection at the start of a run; it must outlive this
    /// conversation. `tls` says whether TLS starts with the first byte.
    Pop3Conversation(Pop3Transport& transport, Pop3DocumentView* document, SmtpConversation* origin, TlsChoice tls);

    /// Address and port from "host" or "host:port"; without a port (or with
    /// port 0) 995 when an SSL choice is made, else 110.
    void SetHost(const QString& hostText);
    /// Opens the connection to Address:Port and starts the time-out.
    void Connect();
    /// Ends the connection and its time-out at once, with no status, log line
    /// or further step; a connection that had come up clears POP_Connected.
    void Close();
    /// True from Connect until the dialogue has ended.
    bool isOpen() const { return m_transport.isOpen(); }
    Stage stage() const { return m_stage; }

    // ---- events from the transport ----

    /// The connection is up (secured, with TLS).
    void connected();
    /// Bytes from the server: each piece is logged once as it arrives.
    void received(const QByteArray& bytes);
    /// A socket error with its code (ErrorTexts::SocketErrorCode); `reason`
    /// (why TLS failed) is logged for 101.
    void transportError(int code, const QString& reason);

    Pop3DocumentView* TargetDlg = nullptr;
    SmtpConversation* SMTP_Socket_Origin = nullptr;
    QString Address;
    quint16 Port = 110;

private:
    void POP_ReadParse();
    void answerOk(const QString& line);
    /// Ends the log-in with `status`: QUIT, and the run is told it was refused.
    void refuse(const QString& status);
    /// A platform error with its code; `reason` (certificate problems) is logged too.
    void fail(int code, const QString& reason);
    void startSmtpSide();
    void log(const QString& text);
    void writeCommand(const QString& command);
    void stop();

    Pop3Transport& m_transport;
    Pop3ReplyReader m_replies;
    Stage m_stage = Stage::GreetingAwaited;
    TlsChoice m_tls = TlsChoice::Off;
    QTimer m_timeOut;
    bool m_up = false;       // connected (secured when TLS) and not yet closed
    bool m_loggedIn = false; // the SMTP side has been started
    bool m_refused = false;  // "-ERR" before the log-in; only QUIT's answer is left
};

} // namespace engine
