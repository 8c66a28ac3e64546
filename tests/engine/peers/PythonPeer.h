#pragma once
// The Python SMTP server of the peer tests (python3-aiosmtpd), started on a
// port the system chooses; it keeps every accepted message with its envelope.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace peers {

// The Debian interpreter, which carries python3-aiosmtpd; a python3 earlier on
// PATH (pyenv and the like) usually does not.
inline const QString kPython = QStringLiteral("/usr/bin/python3");
inline const QString kServerScript = QStringLiteral(BRV_PEERS_DIR "/smtp_server.py");
// The credentials the Python server accepts.
inline const QString kUser = QStringLiteral("tim");
inline const QString kPassword = QStringLiteral("tanstaaftanstaaf");

inline bool aiosmtpdAvailable()
{
    static const bool available = [] {
        QProcess p;
        p.start(kPython, {"-c", "import aiosmtpd"});
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }();
    return available;
}

// The Python server, stopped by closing its standard input.
class PythonPeer {
public:
    explicit PythonPeer(const QStringList& args)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(kPython, QStringList{kServerScript, "--spool", spool.path()} + args);
        waitUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, 20000);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("PORT "))
            port = quint16(line.mid(5).toUInt());
    }
    ~PythonPeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    struct Received {
        QString from;
        QStringList rcpts;
        bool tls = false;
        QByteArray data;
    };

    /// The complete messages in the spool, in order of arrival.
    QList<Received> messages() const
    {
        QList<Received> out;
        const QDir dir(spool.path());
        for (const QString& name : dir.entryList({"*.env"}, QDir::Files, QDir::Name)) {
            QFile env(dir.filePath(name));
            QFile data(dir.filePath(name.chopped(4) + ".data"));
            if (!env.open(QIODevice::ReadOnly) || !data.open(QIODevice::ReadOnly))
                continue;
            Received r;
            for (const QByteArray& line : env.readAll().split('\n')) {
                if (line.startsWith("from "))
                    r.from = QString::fromUtf8(line.mid(5));
                else if (line.startsWith("rcpt "))
                    r.rcpts << QString::fromUtf8(line.mid(5));
                else if (line == "tls yes")
                    r.tls = true;
            }
            r.data = data.readAll();
            out << r;
        }
        return out;
    }

    QTemporaryDir spool;
    quint16 port = 0;

private:
    QProcess m_process;
};

} // namespace peers
