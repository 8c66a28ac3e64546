#pragma once
// A real mail server for the end-to-end tests: a private postfix instance
// with its own configuration, queue and data folders in a temporary folder.
// Its smtpd listens on 127.0.0.1 only, holds clients to 8BITMIME strictly
// (8-bit data without BODY=8BITMIME is refused with 550 5.6.0) and, where the
// installed version knows the setting, refuses bare line feeds (its "yes"
// only repairs them, so the fixture asks for "reject"); it delivers
// every message for example.org into one Maildir that the test reads back.
// The system's own postfix configuration and service are never touched.
#include "SmtpSink.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace peers {

inline const QString kPostfix = QStringLiteral("/usr/sbin/postfix");
inline const QString kPostconf = QStringLiteral("/usr/sbin/postconf");
inline const QString kPostfixMaster = QStringLiteral("/usr/lib/postfix/sbin/master");

inline bool postfixAvailable()
{
    return QFile::exists(kPostfix) && QFile::exists(kPostconf) && QFile::exists(kPostfixMaster)
        && ::getpwnam("postfix") && ::getgrnam("postdrop");
}

/// postfix's master daemon runs only for the superuser.
inline bool canRunPostfix() { return ::geteuid() == 0; }

class PostfixPeer {
public:
    /// The domain whose mail ends in the Maildir.
    static inline const QString kDomain = QStringLiteral("example.org");

    /// `choosePort` gives each port the instance tries to listen on.
    explicit PostfixPeer(std::function<quint16()> choosePort = SmtpSink::FreePort)
        : m_choosePort(std::move(choosePort))
    {
        const passwd* owner = ::getpwnam("postfix");
        if (!owner || !prepareFolders(owner->pw_uid, owner->pw_gid))
            return;
        writeFile(configDir() + "/main.cf", mainCf(owner->pw_uid, owner->pw_gid));
        port = m_choosePort();
        writeFile(configDir() + "/master.cf", masterCf());
        // Creates the queue's folders with the owners and modes postfix wants.
        if (port == 0 || !runTool(kPostfix, {"-c", configDir(), "check"}))
            return;
        start();
    }
    ~PostfixPeer() { stop(); }

    /// The files of the messages delivered so far (Maildir keeps a message
    /// with LF line ends); their names tell no order within a second.
    QStringList messageFiles() const
    {
        QStringList out;
        const QDir newMail(dir.path() + "/mail/Maildir/new");
        for (const QString& name : newMail.entryList(QDir::Files, QDir::Name))
            out << newMail.filePath(name);
        return out;
    }

    /// What postfix logged, for failure messages.
    QByteArray serverLog()
    {
        if (m_process.state() != QProcess::NotRunning)
            m_log += m_process.readAll();
        return m_log;
    }

    QTemporaryDir dir;
    quint16 port = 0;
    bool ready = false;
    /// The setting that refuses bare line feeds exists in this version.
    bool forbidsBareNewline = false;

private:
    static constexpr int kAttempts = 5;

    QString configDir() const { return dir.path() + "/config"; }

    bool prepareFolders(uid_t uid, gid_t gid)
    {
        const QString d = dir.path();
        // The daemons run as the postfix user and must reach the queue.
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadOther | QFileDevice::ExeOther);
        for (const char* sub : {"config", "queue", "data", "mail"})
            if (!QDir().mkpath(d + '/' + sub))
                return false;
        return ::chown((d + "/data").toLocal8Bit().constData(), uid, gid) == 0
            && ::chown((d + "/mail").toLocal8Bit().constData(), uid, gid) == 0;
    }

    QByteArray mainCf(uid_t uid, gid_t gid)
    {
        QProcess postconf;
        postconf.start(kPostconf, {"-d", "smtpd_forbid_bare_newline"});
        forbidsBareNewline = postconf.waitForFinished(10000) && postconf.exitCode() == 0
            && postconf.readAllStandardOutput().startsWith("smtpd_forbid_bare_newline =");
        const QString d = dir.path();
        QString cf = QStringLiteral(
                         "compatibility_level = 3.6\n"
                         "queue_directory = %1/queue\n"
                         "data_directory = %1/data\n"
                         "mail_owner = postfix\n"
                         "setgid_group = postdrop\n"
                         // Logged to the master's standard output, which the
                         // fixture keeps: a container has no syslog.
                         "maillog_file = /dev/stdout\n"
                         "inet_interfaces = 127.0.0.1\n"
                         "inet_protocols = ipv4\n"
                         "myhostname = brv-postfix.invalid\n"
                         "smtpd_banner = $myhostname ESMTP %2\n"
                         "mydestination =\n"
                         "local_recipient_maps =\n"
                         "mynetworks = 127.0.0.0/8\n"
                         "virtual_mailbox_domains = %3\n"
                         "virtual_mailbox_base = %1/mail\n"
                         "virtual_mailbox_maps = static:Maildir/\n"
                         "virtual_minimum_uid = 1\n"
                         "virtual_uid_maps = static:%4\n"
                         "virtual_gid_maps = static:%5\n"
                         "strict_8bitmime = yes\n"
                         "biff = no\n")
                         .arg(d, bannerName(), kDomain)
                         .arg(uid)
                         .arg(gid);
        if (forbidsBareNewline)
            // The test client is on the loopback network, which is exempt
            // by default.
            cf += QStringLiteral("smtpd_forbid_bare_newline = reject\nsmtpd_forbid_bare_newline_exclusions =\n");
        return cf.toUtf8();
    }

    // Only this instance greets with this name, so a port that another
    // process took meanwhile is not mistaken for it.
    QString bannerName() const
    {
        return QStringLiteral("brv-postfix-%1-%2").arg(::getpid()).arg(quintptr(this), 0, 16);
    }

    // Only what a delivery into the Maildir needs.
    QByteArray masterCf() const
    {
        return QStringLiteral("127.0.0.1:%1 inet n - n - - smtpd\n"
                              "cleanup unix n - n - 0 cleanup\n"
                              "qmgr unix n - n 300 1 qmgr\n"
                              "rewrite unix - - n - - trivial-rewrite\n"
                              "bounce unix - - n - 0 bounce\n"
                              "defer unix - - n - 0 bounce\n"
                              "trace unix - - n - 0 bounce\n"
                              "proxymap unix - - n - - proxymap\n"
                              "anvil unix - - n - 1 anvil\n"
                              "virtual unix - n n - - virtual\n"
                              "postlog unix-dgram n - n - 1 postlogd\n")
            .arg(port)
            .toUtf8();
    }

    void start()
    {
        // A port that was free a moment ago may be taken before the master
        // binds it; the master then ends, and starts again on another one.
        for (int attempt = 0; attempt < kAttempts && !ready; ++attempt) {
            if (attempt > 0) {
                port = m_choosePort();
                if (port == 0)
                    return;
                writeFile(configDir() + "/master.cf", masterCf());
            }
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(kPostfixMaster, {"-c", configDir(), "-d"});
            if (!m_process.waitForStarted(10000))
                return;
            ready = greets();
            if (!ready)
                stop();
        }
    }

    // True once the master's smtpd greets with this instance's banner;
    // false when the master ended (its port was taken) or another
    // process answers on the port.
    bool greets()
    {
        const QByteArray expected = "220 brv-postfix.invalid ESMTP " + bannerName().toUtf8();
        QByteArray greeting;
        waitUntil(
            [&] {
                if (m_process.state() == QProcess::NotRunning)
                    return true;
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                if (s.waitForConnected(200) && s.waitForReadyRead(2000) && s.canReadLine())
                    greeting = s.readLine();
                return !greeting.isEmpty();
            },
            15000);
        return m_process.state() == QProcess::Running && greeting.startsWith(expected);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The master ends its daemons with itself.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_log += m_process.readAll();
    }

    static bool runTool(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program, args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    std::function<quint16()> m_choosePort;
    QProcess m_process;
    QByteArray m_log;
};

} // namespace peers
