// Connections against real SMTP servers on the loopback interface: a Python
// server that keeps every accepted message with its envelope, and
// smtp-sink for volume and injected faults. Scripted servers answer what the
// test expects; these answer as servers do, so they catch wrong assumptions
// about framing, dot-stuffing, authentication and TLS.
#include "DeliveryEntryText.h"
#include "FakeHandler.h"
#include "SmtpSink.h"
#include "TestPki.h"
#include "peers/PythonPeer.h"
#include "TestSupport.h"
#include "engine/SmtpConnection.h"
#include "platform/EngineEnvironment.h"
#include "storage/Preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace engine;
using namespace peers;

namespace {

QString address(int i) { return QStringLiteral("r%1@example.org").arg(i); }

QStringList makeEntries(int count)
{
    QStringList entries;
    for (int i = 0; i < count; ++i)
        entries << QStringLiteral("First%1\t%2\t%1\tLast%1\tCo").arg(i).arg(address(i));
    return entries;
}

RunSettings authSettings(SmtpAuthMechanism mechanism, const QString& password = kPassword)
{
    RunSettings s = testSettings(true);
    s.authentication = Authentication::SmtpAuth;
    s.smtpAuthMechanism = mechanism;
    s.userName = kUser;
    s.password = password;
    // The peer offers no TLS unless a case asks for STARTTLS.
    s.AllowPlaintextPassword = true;
    return s;
}

// smtp-sink on a port of its own, dumping every transaction to a file.
class SinkPeer {
public:
    explicit SinkPeer(const QStringList& faults = {})
    {
        // As root smtp-sink runs as another user, for whom the dump folder
        // must be writable.
        if (::geteuid() == 0)
            QFile::setPermissions(dumps.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                      | QFileDevice::WriteOther | QFileDevice::ExeOther);
        ready = m_sink.start(QStringList{"-d", dumps.path() + "/msg."} + faults);
        port = m_sink.port();
    }

    /// How often each address was named in a dumped transaction.
    QMap<QString, int> recipientCounts() const
    {
        QMap<QString, int> counts;
        const QDir dir(dumps.path());
        for (const QString& name : dir.entryList({"msg.*"}, QDir::Files)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.startsWith("X-Rcpt-Args: ")) {
                    QByteArray arg = line.mid(13).trimmed();
                    if (arg.startsWith("TO:"))
                        arg = arg.mid(3);
                    counts[QString::fromUtf8(arg).remove(u'<').remove(u'>')]++;
                }
        }
        return counts;
    }
    int dumpCount() const { return int(QDir(dumps.path()).entryList({"msg.*"}, QDir::Files).size()); }

    QTemporaryDir dumps;
    quint16 port = 0;
    bool ready = false;

private:
    SmtpSink m_sink; // after dumps: it ends before its folder goes
};

// The connections of one run, each with its own slice of the entries, all
// reporting to one handler as a document would.
struct PeerRun {
    PeerRun(RunSettings s, const QStringList& entries, quint16 port, int connections = 1, TlsChoice tls = TlsChoice::Off,
        std::shared_ptr<compose::MessageTexts> message = nullptr)
        : handler(int(entries.size()))
    {
        Preferences::current().hostName = QStringLiteral("client.test");
        Preferences::current().mailDeliveryReport = 1;
        settings = std::make_shared<RunSettings>(std::move(s));
        if (!message) {
            message = std::make_shared<compose::MessageTexts>();
            message->Subject = QStringLiteral("Hello");
            message->Body = QStringLiteral("Body line\r\n");
        }
        const qsizetype per = (entries.size() + connections - 1) / connections;
        for (int c = 0; c < connections; ++c) {
            auto socket = std::make_unique<SmtpConnection>(&handler, settings, message, nullptr, c + 1, 1,
                                                        entriesFromText(entries.mid(c * per, per)), tls);
            socket->conversation().host = QStringLiteral("127.0.0.1");
            socket->conversation().port = port;
            sockets.push_back(std::move(socket));
        }
    }

    bool run(int ms = 20000)
    {
        for (auto& s : sockets)
            s->conversation().connectToServer();
        return waitUntil([&] { return handler.finishes == int(sockets.size()); }, ms);
    }

    /// The addresses of the rows that ended "Sent".
    QStringList sentAddresses() const
    {
        QStringList out;
        for (int i = 0; i < handler.rows.size(); ++i)
            if (handler.rows[i] == u"Sent")
                out << address(i);
        return out;
    }

    RecordingHandler handler;
    std::shared_ptr<RunSettings> settings;
    std::vector<std::unique_ptr<SmtpConnection>> sockets;
};

class PythonPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BRV_REQUIRE_TOOL(aiosmtpdAvailable(), "python3-aiosmtpd");
    }
};

class TlsPeerTest : public PythonPeerTest {
protected:
    static void SetUpTestSuite() { pki = new TestPki; }
    static void TearDownTestSuite()
    {
        delete pki;
        pki = nullptr;
    }
    void SetUp() override
    {
        PythonPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        BRV_REQUIRE_TOOL(QSslSocket::supportsSsl() && pki->ok, "TLS support or the openssl tool");
        SmtpConnection::SetTrustedCAFile(pki->caFile);
    }
    void TearDown() override { SmtpConnection::SetTrustedCAFile(QString()); }
    static TestPki* pki;
};
TestPki* TlsPeerTest::pki = nullptr;

class SinkPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BRV_REQUIRE_TOOL(QFile::exists(SmtpSink::kProgram), "smtp-sink (postfix)");
    }
};

} // namespace

// ---- the Python server: envelopes and exact message bytes ----

TEST_F(PythonPeerTest, PersonalisedRunDeliversOneExactMessagePerRecipient)
{
    PythonPeer peer({});
    ASSERT_NE(peer.port, 0);
    auto message = std::make_shared<compose::MessageTexts>();
    message->Subject = QStringLiteral("Hello");
    // Bare LF and CR, a line of dots, a line that is only "." (which must not
    // end the message early), and no final line end.
    message->Body = QStringLiteral("line1\n.hidden\rbare CR\r\n..two\r\n.\r\nend");
    PeerRun r(testSettings(true), makeEntries(3), peer.port, 1, TlsChoice::Off, message);

    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.handler.rows, QStringList({"Sent", "Sent", "Sent"}));
    const auto messages = peer.messages();
    ASSERT_EQ(messages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& m = messages[i];
        EXPECT_EQ(m.from, "sender@example.com");
        EXPECT_EQ(m.rcpts, QStringList{address(i)});
        EXPECT_TRUE(m.data.contains("To: First" + QByteArray::number(i) + " Last" + QByteArray::number(i)
                                    + " <" + address(i).toUtf8() + ">\r\n"))
            << m.data.toStdString();
        EXPECT_TRUE(m.data.endsWith("\r\n\r\nline1\r\n.hidden\r\nbare CR\r\n..two\r\n.\r\nend\r\n"))
            << m.data.toStdString();
        const QByteArray withoutCrLf = QByteArray(m.data).replace("\r\n", "");
        EXPECT_FALSE(withoutCrLf.contains('\r'));
        EXPECT_FALSE(withoutCrLf.contains('\n'));
    }
}

TEST_F(PythonPeerTest, EachMechanismAuthenticatesAndAWrongPasswordSendsNothing)
{
    struct Case {
        const char* name;
        SmtpAuthMechanism mechanism;
    } cases[] = {{"LOGIN", SmtpAuthMechanism::Login}, {"PLAIN", SmtpAuthMechanism::Plain},
                 {"CRAM-MD5", SmtpAuthMechanism::CramMd5}};
    PythonPeer peer({"--auth"}); // refuses MAIL FROM before a successful AUTH
    ASSERT_NE(peer.port, 0);
    int delivered = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        {
            PeerRun r(authSettings(k.mechanism), makeEntries(1), peer.port);
            ASSERT_TRUE(r.run());
            EXPECT_EQ(r.handler.rows[0], "Sent") << r.handler.log.toStdString();
            EXPECT_TRUE(r.handler.log.contains(QStringLiteral("> AUTH ") + k.name));
            ++delivered;
        }
        {
            PeerRun r(authSettings(k.mechanism, QStringLiteral("wrong")), makeEntries(1), peer.port);
            ASSERT_TRUE(r.run()) << r.handler.log.toStdString();
            EXPECT_TRUE(r.handler.hasStatus("Error - ESMTP authentication failed.", StatusKind::Notice)) << r.handler.log.toStdString();
            EXPECT_EQ(r.handler.totalRetries, 1000);
            EXPECT_FALSE(r.handler.log.contains("> MAIL FROM"));
            EXPECT_NE(r.handler.rows[0], "Sent");
        }
        EXPECT_EQ(peer.messages().size(), delivered);
    }
}

// ---- TLS ----

TEST_F(TlsPeerTest, StartTlsOnAPlainPortAndImplicitTlsDeliverEncrypted)
{
    struct Case {
        const char* name;
        QStringList serverArgs;
        RunSettings settings;
        TlsChoice tls;
    } cases[] = {
        // Without SMTP AUTH the client greets with HELO; the server's 530 to
        // MAIL FROM asks for the upgrade.
        {"STARTTLS demanded", {"--starttls", pki->certFile, pki->keyFile, "--require-starttls"}, testSettings(true), TlsChoice::Off},
        // With SMTP AUTH the EHLO answer offers STARTTLS and AUTH is only
        // offered after the upgrade.
        {"STARTTLS before AUTH", {"--auth", "--starttls", pki->certFile, pki->keyFile}, authSettings(SmtpAuthMechanism::Login), TlsChoice::Off},
        {"implicit TLS", {"--implicit-tls", pki->certFile, pki->keyFile}, testSettings(true), TlsChoice::TlsV1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PythonPeer peer(k.serverArgs);
        ASSERT_NE(peer.port, 0);
        PeerRun r(k.settings, makeEntries(2), peer.port, 1, k.tls);

        ASSERT_TRUE(r.run());
        EXPECT_EQ(r.handler.rows, QStringList({"Sent", "Sent"})) << r.handler.log.toStdString();
        const auto messages = peer.messages();
        ASSERT_EQ(messages.size(), 2);
        for (const auto& m : messages)
            EXPECT_TRUE(m.tls);
        EXPECT_EQ(messages[0].rcpts, QStringList{address(0)});
        EXPECT_EQ(messages[1].rcpts, QStringList{address(1)});
        // Both ends are current: the handshake settles on TLS 1.3, which the
        // delivery report names rather than the SSL choice.
        EXPECT_EQ(r.sockets[0]->conversation().negotiatedTls().protocol, "TLS 1.3");
        EXPECT_EQ(r.sockets[0]->conversation().negotiatedTls().upgraded, k.tls == TlsChoice::Off);
    }
}

TEST_F(TlsPeerTest, UntrustedCertificateDeliversNothing)
{
    EnvironmentScope fast(500.0); // a connection that only waits for its retries ends soon
    SmtpConnection::SetTrustedCAFile(QString());
    struct Case {
        const char* name;
        QStringList serverArgs;
        TlsChoice tls;
    } cases[] = {
        {"STARTTLS", {"--starttls", pki->certFile, pki->keyFile, "--require-starttls"}, TlsChoice::Off},
        {"implicit TLS", {"--implicit-tls", pki->certFile, pki->keyFile}, TlsChoice::TlsV1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PythonPeer peer(k.serverArgs);
        ASSERT_NE(peer.port, 0);
        PeerRun r(testSettings(true), makeEntries(2), peer.port, 1, k.tls);

        ASSERT_TRUE(r.run());
        EXPECT_TRUE(r.handler.log.contains("*** SMTP ERROR 101 - ")) << r.handler.log.toStdString();
        EXPECT_TRUE(r.handler.sentCalls.isEmpty());
        EXPECT_EQ(r.handler.rows.count("Sent"), 0);
        EXPECT_TRUE(peer.messages().isEmpty());
    }
}

// ---- smtp-sink: volume and injected faults ----

TEST_F(SinkPeerTest, VolumeRunsMarkEveryRecipientSentExactlyOnce)
{
    struct Case {
        const char* name;
        RunSettings settings;
        int recipients;
        int connections;
        int transactions;
    } cases[] = {
        // 200 over 4 connections of 50: groups of 20 give 20, 21, 9 each.
        {"grouped", testSettings(false, 20), 200, 4, 12},
        {"personalised", testSettings(true), 50, 2, 50},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SinkPeer sink;
        ASSERT_TRUE(sink.ready);
        PeerRun r(k.settings, makeEntries(k.recipients), sink.port, k.connections);

        ASSERT_TRUE(r.run(60000));
        EXPECT_EQ(r.handler.rows.count("Sent"), k.recipients);
        ASSERT_TRUE(waitUntil([&] { return sink.dumpCount() >= k.transactions; }, 5000));
        EXPECT_EQ(sink.dumpCount(), k.transactions);
        const QMap<QString, int> counts = sink.recipientCounts();
        EXPECT_EQ(counts.size(), k.recipients);
        for (auto it = counts.begin(); it != counts.end(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        EXPECT_EQ(QStringList(counts.keys()), [&] {
            QStringList sent = r.sentAddresses();
            sent.sort();
            return sent;
        }());
    }
}

TEST_F(SinkPeerTest, RefusedOrDroppedCommandsNeverEndSent)
{
    EnvironmentScope fast(500.0); // drops are repaired by time-outs, 240 ms each here
    struct Case {
        const char* name;
        QStringList faults;
        bool singly;
        bool allFailed; // every recipient marked "Failed" rather than left unsent
    } cases[] = {
        {"RCPT soft-refused", {"-r", "RCPT"}, false, true},
        {"RCPT hard-refused", {"-f", "RCPT"}, true, true},
        {"message refused after DATA", {"-A", "0"}, true, true},
        {"421 at RCPT", {"-Q", "RCPT"}, false, false},
        {"dropped at MAIL", {"-q", "MAIL"}, true, false},
        {"dropped after the message", {"-q", "."}, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SinkPeer sink(k.faults);
        ASSERT_TRUE(sink.ready);
        PeerRun r(testSettings(k.singly), makeEntries(3), sink.port);

        ASSERT_TRUE(r.run(30000)) << r.handler.log.toStdString();
        EXPECT_TRUE(r.handler.sentCalls.isEmpty()) << r.handler.log.toStdString();
        if (k.allFailed)
            EXPECT_EQ(r.handler.rows, QStringList({"Failed", "Failed", "Failed"})) << r.handler.log.toStdString();
        else
            EXPECT_EQ(r.handler.rows.count("Sent"), 0);
    }
}

TEST_F(SinkPeerTest, StartsOnAnotherPortWhenItsPortIsTakenMeanwhile)
{
    // Another process binds the port between the sink's choice and its start.
    QTcpServer thief;
    ASSERT_TRUE(thief.listen(QHostAddress::LocalHost, 0));
    SmtpSink sink;
    int offered = 0;
    sink.choosePort = [&] { return ++offered == 1 ? thief.serverPort() : SmtpSink::FreePort(); };
    ASSERT_TRUE(sink.start());
    EXPECT_EQ(offered, 2);
    ASSERT_NE(sink.port(), thief.serverPort());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, sink.port());
    ASSERT_TRUE(s.waitForConnected(5000));
    ASSERT_TRUE(waitUntil([&] { return s.canReadLine(); }, 5000));
    EXPECT_TRUE(s.readLine().startsWith("220 "));
}
