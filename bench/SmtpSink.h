#pragma once
// postfix's smtp-sink as a child process on a loopback port, for the
// benchmarks that send and the peer tests: it accepts every message and
// keeps nothing unless its options ask for dumps.

#include "ChildProcess.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <functional>
#include <unistd.h>

class SmtpSink {
public:
    static inline const QString kProgram = QStringLiteral("/usr/sbin/smtp-sink");

    ~SmtpSink() { stop(); }

    /// Starts the sink with `options` (smtp-sink's own, placed before the
    /// address) and waits until it answers; false (with a message on stderr)
    /// when it cannot.
    bool start(const QStringList& options = {})
    {
        // smtp-sink takes no port 0, so it gets a port that was free a moment
        // ago, and another process may bind it first. The sink then exits,
        // and it is started again on another port.
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            m_port = choosePort();
            if (m_port == 0) {
                std::fprintf(stderr, "no free loopback port\n");
                return false;
            }
            const QByteArray name = "brv-sink-" + QByteArray::number(getpid()) + '-'
                + QByteArray::number(++s_started);
            QStringList args;
            // It refuses to keep root privileges.
            if (geteuid() == 0)
                args << QStringLiteral("-u") << QStringLiteral("nobody");
            args << options << QStringLiteral("-h") << QString::fromLatin1(name)
                 << QStringLiteral("127.0.0.1:") + QString::number(m_port) << QStringLiteral("256");
            if (!m_process.start(kProgram, args))
                break;
            if (greets(name))
                return true;
            m_process.kill();
        }
        std::fprintf(stderr, "smtp-sink did not start on 127.0.0.1\n");
        return false;
    }
    void stop() { m_process.kill(); }
    quint16 port() const { return m_port; }

    /// A port the kernel has just chosen on 127.0.0.1 and released again; 0
    /// when there is none.
    static quint16 FreePort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
            return 0;
        return probe.serverPort();
    }
    /// Where start() takes each port it tries from.
    std::function<quint16()> choosePort = FreePort;

private:
    static constexpr int kAttempts = 5;

    // A connection is not proof enough: once the sink has failed to bind,
    // the port answers for whoever took it. Only this sink greets with
    // `name`.
    bool greets(const QByteArray& name)
    {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.running()) {
            QTcpSocket s;
            s.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), m_port);
            if (s.waitForConnected(100)) {
                while (!s.canReadLine() && s.waitForReadyRead(500)) {
                }
                if (s.canReadLine())
                    return s.readLine().startsWith("220 " + name + ' ');
            }
            QThread::msleep(50);
        }
        return false;
    }

    ChildProcess m_process;
    quint16 m_port = 0;
    static inline std::atomic<int> s_started{0};
};
