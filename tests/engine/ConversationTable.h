#pragma once
// SMTP conversations played in memory, as a table of lines:
//
//   "-- connect"   the client has opened a connection; the server accepts it
//                  (waits for the client's timers when it has not yet)
//   "-- closed"    the server closes the connection
//   "-- secured"   the TLS handshake the client started (by STARTTLS, or by
//                  connecting with TLS from the start) has succeeded
//   "S: 250 ok"    the server sends one read: the text and CR LF ("\r\n"
//                  inside the text puts several lines into the read)
//   "S| 250 o"     the server sends one read without a line end
//   "S= %00%FF"    the server sends one read of raw bytes, percent-encoded
//   "S! 250 ok"    as "S: ", arriving before the client's last chunk of a
//                  message has been reported sent
//   "C: DATA"      the client's next command line, exactly
//   "C: <data>"    the client's next message, up to its "." line
//   "C: <begun>"   the start of a message, without its "." line
//
// Nothing goes over a socket: a fake transport records what the
// conversation writes and reports every write as sent.
#include "DeliveryEntryText.h"
#include "FakeHandler.h"
#include "TestSupport.h"
#include "engine/SmtpConversation.h"
#include "engine/SmtpTransport.h"
#include "storage/Preferences.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class FakeSmtpTransport : public engine::SmtpTransport {
public:
    enum class State { Closed, Connecting, Connected };

    void connectTo(const QString&, quint16, bool tlsFromStart) override
    {
        state = State::Connecting;
        secure = tlsFromStart;
        ++connections;
    }
    void startTls() override { tlsStarted = true; }
    void write(const QByteArray& bytes, bool midMessage) override
    {
        written += bytes;
        // As the socket does: a command is reported sent at once, a chunk of
        // a message on the next turn (here: before the server's next read).
        if (midMessage)
            ++pendingSendCompletes;
        else
            conversation->sendComplete();
    }
    void close() override { state = State::Closed; }
    bool isSecure() const override { return secure; }
    QString tlsProtocol() const override { return secure ? protocol : QString(); }
    bool isConnectingOrConnected() const override { return state != State::Closed; }
    bool isWritable() const override { return state == State::Connected; }
    bool hasUnreadBytes() const override { return false; }
    qint64 bytesToWrite() const override { return 0; }

    /// Reports the chunks written meanwhile as sent, one by one.
    void deliverSendCompletes()
    {
        while (pendingSendCompletes > 0) {
            --pendingSendCompletes;
            conversation->sendComplete();
        }
    }

    engine::SmtpConversation* conversation = nullptr;
    QByteArray written;
    State state = State::Closed;
    bool secure = false;
    bool tlsStarted = false;
    QString protocol = QStringLiteral("TLS 1.3"); ///< what a handshake settles on
    int connections = 0;
    int pendingSendCompletes = 0;
};

/// One conversation over the fake transport, with the account-free settings
/// and the host name "client.test" the tables greet with.
class ConversationTable {
public:
    ConversationTable(engine::RunSettings s, const QStringList& entries,
                      std::shared_ptr<compose::MessageTexts> message = nullptr, TlsChoice tls = TlsChoice::Off)
        : handler(int(entries.size()))
    {
        Preferences::current().hostName = QStringLiteral("client.test");
        Preferences::current().mailDeliveryReport = 1;
        settings = std::make_shared<engine::RunSettings>(std::move(s));
        if (!message) {
            message = std::make_shared<compose::MessageTexts>();
            message->Subject = QStringLiteral("Hello");
            message->Body = QStringLiteral("Body line\r\n");
        }
        conversation = std::make_unique<engine::SmtpConversation>(transport, &handler, settings, message, nullptr,
                                                                  1, 1, entriesFromText(entries), tls);
        transport.conversation = conversation.get();
        conversation->host = QStringLiteral("127.0.0.1");
    }

    /// Connects and plays `script`; every line that does not hold fails the
    /// test, and so does anything the client sends beyond the script.
    void play(const QStringList& script)
    {
        conversation->connectToServer();
        for (const QString& step : script) {
            SCOPED_TRACE(step.toStdString());
            if (!playStep(step))
                return;
        }
        EXPECT_EQ(transport.written.mid(m_cursor), QByteArray()) << "sent beyond the script";
    }

    bool finished() const { return handler.finishes > 0; }

    RecordingHandler handler;
    std::shared_ptr<engine::RunSettings> settings;
    FakeSmtpTransport transport;
    std::unique_ptr<engine::SmtpConversation> conversation;
    QList<QByteArray> lines;    ///< the client's command lines, without CR LF
    QList<QByteArray> messages; ///< each message with its final ".\r\n"

private:
    bool playStep(const QString& step)
    {
        const QByteArray text = step.mid(3).toUtf8();
        if (step == u"-- connect") {
            if (transport.state != FakeSmtpTransport::State::Connecting)
                waitUntil([&] { return transport.state == FakeSmtpTransport::State::Connecting; });
            EXPECT_EQ(transport.state, FakeSmtpTransport::State::Connecting) << "the client opened no connection";
            transport.state = FakeSmtpTransport::State::Connected;
            conversation->connected();
            return true;
        }
        if (step == u"-- closed") {
            transport.state = FakeSmtpTransport::State::Closed;
            conversation->transportError(102, QString());
            return true;
        }
        if (step == u"-- secured") {
            EXPECT_TRUE(transport.tlsStarted || transport.secure) << "the client started no TLS";
            transport.tlsStarted = false;
            transport.secure = true;
            conversation->secured();
            return true;
        }
        if (step.startsWith(u"S= ")) {
            conversation->received(QByteArray::fromPercentEncoding(text));
            transport.deliverSendCompletes();
            return true;
        }
        if (step.startsWith(u"S! ")) {
            conversation->received(text + "\r\n");
            return true;
        }
        if (step.startsWith(u"S: ") || step.startsWith(u"S| ")) {
            conversation->received(step.startsWith(u"S: ") ? text + "\r\n" : text);
            transport.deliverSendCompletes();
            return true;
        }
        if (step == u"C: <begun>") {
            const QByteArray begun = transport.written.mid(m_cursor);
            EXPECT_FALSE(begun.isEmpty()) << "no message begun";
            EXPECT_FALSE(begun.contains("\r\n.\r\n") || begun.startsWith(".\r\n")) << "the message was ended";
            m_cursor = transport.written.size();
            return true;
        }
        if (step == u"C: <data>")
            return takeMessage();
        if (step.startsWith(u"C: ")) {
            const qsizetype end = transport.written.indexOf("\r\n", m_cursor);
            if (end < 0) {
                ADD_FAILURE() << "the client sent nothing more; the log:\n" << handler.log.toStdString();
                return false;
            }
            const QByteArray line = transport.written.mid(m_cursor, end - m_cursor);
            m_cursor = end + 2;
            lines.append(line);
            EXPECT_EQ(line, text);
            return line == text;
        }
        ADD_FAILURE() << "not a table line";
        return false;
    }

    bool takeMessage()
    {
        const QByteArray rest = transport.written.mid(m_cursor);
        const qsizetype end = rest.startsWith(".\r\n") ? 0 : rest.indexOf("\r\n.\r\n");
        if (end < 0) {
            ADD_FAILURE() << "no whole message: " << rest.left(200).toStdString();
            return false;
        }
        const qsizetype length = end == 0 && rest.startsWith(".\r\n") ? 3 : end + 5;
        messages.append(rest.left(length));
        m_cursor += length;
        return true;
    }

    qsizetype m_cursor = 0;
};
