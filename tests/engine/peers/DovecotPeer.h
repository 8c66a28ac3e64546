#pragma once
// A real POP3 server for the peer tests: dovecot (dovecot-pop3d) in the
// foreground with a generated configuration, listening on 127.0.0.1 only,
// with one mailbox whose password is stored in the clear so that APOP works.
// With a certificate it speaks TLS from the first byte (POP3S) instead.
// Everything it writes stays in a temporary folder.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <pwd.h>
#include <unistd.h>

namespace peers {

inline const QString kDovecot = QStringLiteral("/usr/sbin/dovecot");
// The POP3 service binary comes with dovecot-pop3d, not with dovecot-core.
inline const QString kDovecotPop3 = QStringLiteral("/usr/lib/dovecot/pop3");
inline const QString kPopUser = QStringLiteral("tim");
inline const QString kPopPassword = QStringLiteral("tanstaaf");

inline bool dovecotAvailable() { return QFile::exists(kDovecot) && QFile::exists(kDovecotPop3); }

class DovecotPeer {
public:
    /// `certFile` and `keyFile` (PEM) make it a POP3S server.
    explicit DovecotPeer(const QString& certFile = {}, const QString& keyFile = {})
    {
        const bool tls = !certFile.isEmpty();
        // dovecot takes no port 0; borrow a free one from the system.
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return;
            port = probe.serverPort();
        }
        const QString d = dir.path();
        // Its login processes run as another user when started as root and
        // must reach the sockets in here.
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadOther | QFileDevice::ExeOther);
        // As root dovecot needs its own unprivileged users (the package makes
        // them) and refuses mailboxes owned by root; otherwise everything runs
        // as the current user.
        const bool root = ::geteuid() == 0;
        const passwd* me = ::getpwuid(::geteuid());
        const passwd* mailUser = root ? ::getpwnam("dovecot") : me;
        if (!me || !mailUser)
            return;
        const QString loginUser = root ? QStringLiteral("dovenull") : QString::fromLocal8Bit(me->pw_name);
        const QString internalUser = QString::fromLocal8Bit(mailUser->pw_name);
        const QString home = d + "/home";
        if (!QDir().mkpath(home) || ::chown(home.toLocal8Bit().constData(), mailUser->pw_uid, mailUser->pw_gid) != 0)
            return;

        writeFile(d + "/passwd", (kPopUser + ":{PLAIN}" + kPopPassword + "::::::\n").toUtf8());
        const QString config = QStringLiteral(
                                   "base_dir = %1/run\n"
                                   "state_dir = %1/state\n"
                                   "log_path = %1/dovecot.log\n"
                                   "protocols = pop3\n"
                                   "listen = 127.0.0.1\n"
                                   "%8"
                                   "disable_plaintext_auth = no\n"
                                   "auth_mechanisms = plain apop\n"
                                   "default_login_user = %2\n"
                                   "default_internal_user = %3\n"
                                   "first_valid_uid = 1\n"
                                   "passdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n"
                                   "userdb {\n  driver = static\n  args = uid=%4 gid=%5 home=%6/%u\n}\n"
                                   "mail_location = maildir:~/Maildir\n"
                                   "service pop3-login {\n  chroot =\n"
                                   "  inet_listener %9 {\n    port = %7\n  }\n}\n"
                                   "service anvil {\n  chroot =\n}\n")
                                   .arg(d, loginUser, internalUser)
                                   .arg(mailUser->pw_uid)
                                   .arg(mailUser->pw_gid)
                                   .arg(home)
                                   .arg(port)
                                   .arg(tls ? QStringLiteral("ssl = required\nssl_cert = <%1\nssl_key = <%2\n")
                                                  .arg(certFile, keyFile)
                                            : QStringLiteral("ssl = no\n"),
                                        tls ? QStringLiteral("pop3s") : QStringLiteral("pop3"));
        writeFile(d + "/dovecot.conf", config.toUtf8());

        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(kDovecot, {"-F", "-c", d + "/dovecot.conf"});
        // Until the start is confirmed the state stays "Starting", even while
        // the server already answers.
        if (!m_process.waitForStarted(10000))
            return;
        ready = waitUntil(
                    [&] {
                        if (m_process.state() == QProcess::NotRunning)
                            return true;
                        QSslSocket s;
                        s.setPeerVerifyMode(QSslSocket::VerifyNone);
                        if (tls)
                            s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
                        else
                            s.connectToHost(QHostAddress::LocalHost, port);
                        return s.waitForConnected(200) && (!tls || s.waitForEncrypted(1000))
                            && s.waitForReadyRead(1000) && s.readLine().startsWith("+OK");
                    },
                    15000)
            && m_process.state() == QProcess::Running;
    }
    ~DovecotPeer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    /// The server's own log, for failure messages.
    QByteArray serverLog() const
    {
        QFile f(dir.path() + "/dovecot.log");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    quint16 port = 0;
    bool ready = false;

private:
    QProcess m_process;
};

} // namespace peers
