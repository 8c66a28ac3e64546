#include "ScriptedSmtpServer.h"

#include <QHostAddress>
#include <QTimer>

void SslCapableServer::incomingConnection(qintptr handle)
{
    // Parented to the server; a socket whose descriptor cannot be taken is deleted instead of
    // being queued.
    auto* socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(handle))
        addPendingConnection(socket);
    else
        delete socket;
}

void ScriptedSmtpServer::enableTls(const QSslCertificate& certificate, const QSslKey& key, bool implicit)
{
    m_certificate = certificate;
    m_key = key;
    m_tls = true;
    m_implicitTls = implicit;
}

void ScriptedSmtpServer::startTls(QSslSocket* socket)
{
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->startServerEncryption();
}

ScriptedSmtpServer::ScriptedSmtpServer(QList<SmtpStep> script, QObject* parent)
    : QObject(parent), m_script(std::move(script))
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedSmtpServer::onNewConnection);
    // Port 0 lets the system pick a free port, which port() then reports.
    m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
}

void ScriptedSmtpServer::onNewConnection()
{
    while (QTcpSocket* next = m_server.nextPendingConnection()) {
        // The cast holds because SslCapableServer queues only QSslSocket objects.
        auto* socket = static_cast<QSslSocket*>(next);
        ++connections;
        // The parse state belongs to the server, not to the socket, so each new connection starts
        // it afresh.
        m_lineBuffer.clear();
        m_inData = false;
        m_data.clear();
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        if (m_tls && m_implicitTls) {
            // With implicit TLS the greeting waits for the handshake, so it goes out encrypted.
            connect(socket, &QSslSocket::encrypted, this, [this, socket] { play(socket, "<connect>"); });
            startTls(socket);
        } else {
            play(socket, "<connect>");
        }
    }
}

void ScriptedSmtpServer::onReadyRead(QSslSocket* socket)
{
    const QByteArray bytes = socket->readAll();
    received += bytes;
    m_lineBuffer += bytes;
    for (;;) {
        if (m_inData) {
            // end is the index of the closing dot: for "Hi\r\n.\r\n" at is 2 and end is 4, so the
            // message taken is the first 7 bytes, CR LF before the dot included; a buffer that
            // starts with the dot line is an empty message.
            qsizetype end = -1;
            if (m_lineBuffer.startsWith(".\r\n"))
                end = 0;
            else if (qsizetype at = m_lineBuffer.indexOf("\r\n.\r\n"); at >= 0)
                end = at + 2;
            if (end < 0)
                return;
            messages.append(m_lineBuffer.left(end + 3));
            m_lineBuffer.remove(0, end + 3);
            m_inData = false;
            play(socket, "<data>");
            continue;
        }
        const qsizetype nl = m_lineBuffer.indexOf("\r\n");
        if (nl < 0)
            return;
        const QByteArray line = m_lineBuffer.left(nl);
        m_lineBuffer.remove(0, nl + 2);
        lines.append(line);
        linesEncrypted.append(socket->isEncrypted());
        play(socket, line);
    }
}

void ScriptedSmtpServer::play(QSslSocket* socket, const QByteArray& what)
{
    if (m_pos >= m_script.size())
        return; // past the script: stay silent
    const SmtpStep step = m_script.at(m_pos);
    // A mismatch records only the first failure and does not advance, so the rest of the script
    // stalls.
    if (!what.startsWith(step.expect)) {
        if (failure.isEmpty())
            failure = QStringLiteral("step %1: expected \"%2\", got \"%3\"")
                          .arg(m_pos)
                          .arg(QString::fromUtf8(step.expect), QString::fromUtf8(what));
        return;
    }
    ++m_pos;
    // Only an exact DATA answered with 354 switches to reading a message.
    if (what == "DATA" && step.reply.startsWith("354"))
        m_inData = true;
    QPointer<QSslSocket> guard(socket);
    switch (step.action) {
    case SmtpStep::Reply:
        socket->write(step.reply);
        if (m_tls && what == "STARTTLS" && step.reply.startsWith("220")) {
            socket->flush();
            // Plain bytes still buffered after STARTTLS are dropped before the handshake starts.
            m_lineBuffer.clear();
            startTls(socket);
        }
        break;
    case SmtpStep::Split: {
        // Half the reply now and the rest 40 ms later, so "220 ready and waiting\r\n" (23 bytes)
        // goes as 11 then 12 bytes; the QPointer skips the write if the socket was deleted after a
        // disconnect.
        const qsizetype half = step.reply.size() / 2;
        socket->write(step.reply.left(half));
        socket->flush();
        const QByteArray rest = step.reply.mid(half);
        QTimer::singleShot(40, this, [guard, rest] {
            if (guard)
                guard->write(rest);
        });
        break;
    }
    case SmtpStep::Silent:
        break;
    case SmtpStep::Close:
        socket->write(step.reply);
        socket->flush();
        socket->disconnectFromHost();
        break;
    }
}
