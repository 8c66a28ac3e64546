#pragma once
// postfix's smtp-sink as a child process on a free loopback port, for the
// benchmarks that send: it accepts every message and keeps nothing.

#include "ChildProcess.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <unistd.h>

class SmtpSink {
public:
    ~SmtpSink() { stop(); }

    /// Starts the sink and waits until it listens; false (with a message on
    /// stderr) when it cannot.
    bool start()
    {
        m_port = freePort();
        if (m_port == 0) {
            std::fprintf(stderr, "no free loopback port\n");
            return false;
        }
        // The sink does the least it can: no dumps, no counters, no delays.
        QStringList args;
        if (geteuid() == 0)
            args << QStringLiteral("-u") << QStringLiteral("nobody");
        args << QStringLiteral("127.0.0.1:") + QString::number(m_port) << QStringLiteral("256");
        if (!m_process.start(QStringLiteral("/usr/sbin/smtp-sink"), args) || !waitForListener()) {
            std::fprintf(stderr, "smtp-sink did not start on 127.0.0.1:%u\n", m_port);
            return false;
        }
        return true;
    }
    void stop() { m_process.kill(); }
    quint16 port() const { return m_port; }

private:
    // smtp-sink takes no port 0: let the kernel pick one, then hand it over.
    static quint16 freePort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
            return 0;
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }
    bool waitForListener() const
    {
        for (int i = 0; i < 100; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), m_port);
            if (s.waitForConnected(100)) {
                s.disconnectFromHost();
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }

    ChildProcess m_process;
    quint16 m_port = 0;
};
