// One SMTP connection over its socket, against a scripted server: reading
// replies in pieces, closing and reconnecting between groups, writing a
// message in chunks, time-outs, drops and TLS. What the dialogue decides
// is in SmtpConversationTest, in memory.
#include "DeliveryEntryText.h"
#include "FakeHandler.h"
#include "SmtpTestEntries.h"
#include "TestPki.h"
#include "RefusingPort.h"
#include "ScriptedSmtpServer.h"
#include "TestSupport.h"
#include "engine/MessageWriter.h"
#include "engine/SmtpConnection.h"
#include "engine/RunObserver.h"
#include "platform/EngineEnvironment.h"
#include "storage/Preferences.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace engine;

namespace {

// One connection against one scripted server, run until it finishes.
struct Conversation {
    // Points the connection at the scripted server: client.test is the host name the scripts
    // expect after HELO or EHLO, the default message ends in "Body line\r\n" as the first test
    // checks, and the handler is sized to the number of entries.
    Conversation(QList<SmtpStep> script, RunSettings s, QStringList entries,
                 std::shared_ptr<compose::MessageTexts> message = nullptr, TlsChoice tls = TlsChoice::Off)
        : server(std::move(script)), handler(int(entries.size()))
    {
        Preferences::current().hostName = QStringLiteral("client.test");
        Preferences::current().mailDeliveryReport = 1;
        settings = std::make_shared<RunSettings>(std::move(s));
        if (!message) {
            message = std::make_shared<compose::MessageTexts>();
            message->Subject = QStringLiteral("Hello");
            message->Body = QStringLiteral("Body line\r\n");
        }
        socket = std::make_unique<SmtpConnection>(&handler, settings, message, nullptr, 1, 1, entriesFromText(entries), tls);
        socket->conversation().host = QStringLiteral("127.0.0.1");
        socket->conversation().port = server.port();
    }

    bool run(int ms = 8000)
    {
        // Returns false if the handler has not reported the end within ms milliseconds.
        socket->conversation().connectToServer();
        return waitUntil([&] { return handler.finishes > 0; }, ms);
    }

    ScriptedSmtpServer server;
    RecordingHandler handler;
    std::shared_ptr<RunSettings> settings;
    std::unique_ptr<SmtpConnection> socket;
};

// The steps of one personalised message to entry i after the greeting.
QList<SmtpStep> oneMessage(int i)
{
    // A personalised transaction names a single recipient, entry i.
    return {{kMail, "250 ok\r\n"},
            {rcpt(i), "250 ok\r\n"},
            {"DATA", "354 go\r\n"},
            {"<data>", "250 queued\r\n"}};
}

QList<SmtpStep> greetingHelo(SmtpStep greeting = {"<connect>", "220 ready\r\n"})
{
    // The greeting step can be swapped to test how replies are framed.
    return {greeting, {"HELO client.test", "250 hi\r\n"}};
}

} // namespace

// ---- reading replies ----

struct GreetingCase {
    const char* name;
    SmtpStep greeting;
};

class SmtpGreeting : public ::testing::TestWithParam<GreetingCase> {};

// Every framing of the greeting (whole, split across two reads, code alone, or behind 220-
// continuation lines) must lead to the same three transactions on one connection.
TEST_P(SmtpGreeting, PersonalisedRunOfThreeSendsThreeTransactions)
{
    QList<SmtpStep> script = greetingHelo(GetParam().greeting);
    for (int i = 0; i < 3; ++i)
        script += oneMessage(i);
    script += {{"QUIT", "221 bye\r\n"}};
    Conversation c(script, testSettings(true), makeEntries(3));

    ASSERT_TRUE(c.run());
    EXPECT_TRUE(c.server.failure.isEmpty()) << c.server.failure.toStdString();
    EXPECT_TRUE(c.server.scriptDone());
    EXPECT_EQ(c.handler.rows, QStringList({"Sent", "Sent", "Sent"}));
    ASSERT_EQ(c.server.messages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each message carries its own entry in the To header.
        EXPECT_TRUE(c.server.messages[i].contains("To: First" + QByteArray::number(i) + " Last"
                                                  + QByteArray::number(i) + " <r" + QByteArray::number(i)
                                                  + "@example.org>\r\n"));
        EXPECT_TRUE(c.server.messages[i].endsWith("Body line\r\n.\r\n"));
    }
    EXPECT_EQ(c.handler.finishes, 1);
    EXPECT_EQ(c.server.connections, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Framing, SmtpGreeting,
    ::testing::Values(GreetingCase{"whole", {"<connect>", "220 ready\r\n"}},
                      GreetingCase{"splitAcrossReads", {"<connect>", "220 ready and waiting\r\n", SmtpStep::Split}},
                      GreetingCase{"codeOnly", {"<connect>", "220\r\n"}},
                      GreetingCase{"continuationFirst", {"<connect>", "220-welcome\r\n220-more\r\n220 ready\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- groups ----

// The connection closes after each group's QUIT and opens a new one.
TEST(SmtpSocket, GroupsOfFiveHoldExactlyFiveRecipientsEach)
{
    QList<SmtpStep> script;
    // Half-open ranges of entries: twelve entries in groups of five give 5, 5 and 2 recipients, on
    // three connections.
    const int groups[][2] = {{0, 5}, {5, 10}, {10, 12}};
    for (const auto& g : groups) {
        script += greetingHelo();
        script += {{kMail, "250 ok\r\n"}};
        for (int i = g[0]; i < g[1]; ++i)
            script += {{rcpt(i), "250 ok\r\n"}};
        script += {{"DATA", "354 go\r\n"}, {"<data>", "250 queued\r\n"}, {"QUIT", "221 bye\r\n"}};
    }
    // With false as first argument one message goes to a whole group, so the script has one DATA
    // per group.
    Conversation c(script, testSettings(false, 5), makeEntries(12));

    ASSERT_TRUE(c.run());
    EXPECT_TRUE(c.server.failure.isEmpty()) << c.server.failure.toStdString();
    EXPECT_TRUE(c.server.scriptDone());
    EXPECT_EQ(c.server.connections, 3);
    EXPECT_EQ(c.server.messages.size(), 3);
    EXPECT_EQ(c.handler.rows.count("Sent"), 12);
    // Each entry is reported once, in order.
    QList<int> expected;
    for (int i = 0; i < 12; ++i)
        expected << i;
    EXPECT_EQ(c.handler.sentCalls, expected);
    // A group message names no recipient in its To header.
    EXPECT_TRUE(c.server.messages[0].contains("To: undisclosed-recipients:;\r\n"));
    // Closing after QUIT is our own doing: neither an error nor a drop.
    EXPECT_FALSE(c.handler.log.contains("#102"));
    EXPECT_EQ(c.handler.drops, 0);
}

// ---- DATA transparency ----

TEST(DotStuffer, NormalisesLineEndsAndDoublesLeadingDotsAcrossChunks)
{
    // The chunks are fed in order and then finish is called, so state carried between chunks is
    // tested.
    struct Case {
        QList<QByteArray> chunks;
        QByteArray expected;
    } cases[] = {
        {{"a\r", "\nb"}, "a\r\nb\r\n.\r\n"},
        {{"a\nb\rc"}, "a\r\nb\r\nc\r\n.\r\n"},
        {{".x\r\n", ".", "y"}, "..x\r\n..y\r\n.\r\n"},
        {{"a\r\n", ".\r\n"}, "a\r\n..\r\n.\r\n"},
        {{"a\r\r\nb"}, "a\r\n\r\nb\r\n.\r\n"},
        {{""}, ".\r\n"},
        {{"end\r\n"}, "end\r\n.\r\n"},
    };
    // The CR ending one chunk and the LF starting the next make one CRLF; a dot arriving alone at
    // a line start is still doubled; a bare CR is a line end of its own; empty input yields only
    // the closing dot line; a final line end is added only when missing.
    for (const Case& c : cases) {
        DotStuffer stuffer;
        QByteArray out;
        for (const QByteArray& chunk : c.chunks)
            out += stuffer.filter(chunk);
        out += stuffer.finish();
        EXPECT_EQ(out, c.expected) << c.chunks.join('|').toStdString();
    }
}

TEST(SmtpSocket, MessageBodyIsDotStuffedWithCrLfOnlyInSmallChunks)
{
    EnvironmentScope scope(1.0);
    scope.constants.Prefs_SMTPChunkSize = 3; // chunk borders fall inside line ends
    auto message = std::make_shared<compose::MessageTexts>();
    message->Subject = QStringLiteral("Grüße");
    // The body mixes LF, bare CR, CRLF and leading dots, and must arrive as line1, ..hidden, bare
    // CR, ...two and end, each closed by CRLF.
    message->Body = QStringLiteral("line1\n.hidden\rbare CR\r\n..two\nend");
    QList<SmtpStep> script = greetingHelo();
    script += oneMessage(0);
    script += {{"QUIT", "221 bye\r\n"}};
    Conversation c(script, testSettings(true), makeEntries(1), message);

    ASSERT_TRUE(c.run());
    ASSERT_EQ(c.server.messages.size(), 1);
    const QByteArray data = c.server.messages[0];
    EXPECT_TRUE(data.endsWith("\r\nline1\r\n..hidden\r\nbare CR\r\n...two\r\nend\r\n.\r\n")) << data.toStdString();
    // A non-ASCII subject is sent as a UTF-8 Q-encoded word.
    EXPECT_TRUE(data.contains("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"));
    EXPECT_TRUE(data.contains("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 7bit\r\n"));
    EXPECT_TRUE(data.contains("Message-ID: <315945."));
    // After every CRLF pair is removed, no lone CR or LF may be left.
    const QByteArray withoutCrLf = QByteArray(data).replace("\r\n", "");
    EXPECT_FALSE(withoutCrLf.contains('\r'));
    EXPECT_FALSE(withoutCrLf.contains('\n'));
    EXPECT_EQ(c.handler.rows[0], "Sent");
}

// ---- time-outs and drops ----

struct TimeOutCase {
    const char* name;
    // Connections the server accepts without any greeting before the one that answers.
    int silentConnections;
    bool delivered;
    // The report stage the handler holds before the run, and the one expected after it.
    int reportStageBefore;
    int reportStageAfter;
};

class SmtpTimeOut : public ::testing::TestWithParam<TimeOutCase> {};

// Each silent connection costs one 120 s time-out; time-outs 1 to 5 are each followed by a
// reconnect, and a sixth is logged but not retried, so the server sees min(n + 1, 6) connections:
// 2 when n is 1, 6 when n is 6.
TEST_P(SmtpTimeOut, SilentServerIsRetriedFiveTimesThenGivenUp)
{
    EnvironmentScope scope(500.0); // 120 s become 240 ms
    QList<SmtpStep> script;
    for (int i = 0; i < GetParam().silentConnections; ++i)
        script += {{"<connect>", "", SmtpStep::Silent}};
    script += greetingHelo();
    script += oneMessage(0);
    script += {{"QUIT", "221 bye\r\n"}};
    Conversation c(script, testSettings(true), makeEntries(1));
    c.handler.storedReportStage = GetParam().reportStageBefore;

    ASSERT_TRUE(c.run(10000));
    // Giving up moves the report stage from 1 to 2; a recovered run leaves 0 as it was.
    EXPECT_EQ(c.handler.storedReportStage, GetParam().reportStageAfter);
    const int n = GetParam().silentConnections;
    for (int i = 1; i <= std::min(n, 5); ++i) {
        EXPECT_TRUE(c.handler.log.contains(QStringLiteral("*** SMTP TIME-OUT %1 - 120 s\r").arg(i)));
        EXPECT_TRUE(c.handler.log.contains(QStringLiteral("--> Reconnecting attempt %1 of 5\r").arg(i)));
    }
    EXPECT_EQ(c.handler.log.contains("*** SMTP TIME-OUT 6 - 120 s\r"), n >= 6);
    EXPECT_FALSE(c.handler.log.contains("Reconnecting attempt 6"));
    EXPECT_EQ(c.handler.rows[0] == "Sent", GetParam().delivered);
    EXPECT_EQ(c.handler.finishes, 1);
    EXPECT_EQ(c.server.connections, std::min(n + 1, 6));
}

INSTANTIATE_TEST_SUITE_P(Retries, SmtpTimeOut,
                         ::testing::Values(TimeOutCase{"recovers", 1, true, 0, 0},
                                           TimeOutCase{"givesUpAndEndsTheReport", 6, false, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpSocket, DropAfterDataLeavesTheRecipientUnsentAndStartsAFreshDialogue)
{
    EnvironmentScope scope(500.0);
    QList<SmtpStep> script = greetingHelo();
    // The server closes right after its 354, before any message data.
    script += {{kMail, "250 ok\r\n"}, {rcpt(0), "250 ok\r\n"}, {"DATA", "354 go\r\n", SmtpStep::Close}};
    script += greetingHelo();
    // The second connection expects greeting, MAIL FROM and QUIT, with no RCPT for the dropped
    // entry.
    script += {{kMail, "250 ok\r\n"}, {"QUIT", "221 bye\r\n"}};
    Conversation c(script, testSettings(true), makeEntries(1));

    ASSERT_TRUE(c.run(10000));
    EXPECT_TRUE(c.server.failure.isEmpty()) << c.server.failure.toStdString();
    EXPECT_TRUE(c.handler.log.contains("Remote server has closed the connection (#102)."));
    EXPECT_NE(c.handler.rows[0], "Sent");
    // No entry is reported as sent.
    EXPECT_TRUE(c.handler.sentCalls.isEmpty());
    EXPECT_EQ(c.server.connections, 2);
}

// Refused is final: the error is logged with its text and the connection
// ends without time-outs or reconnects, its recipients unsent.
TEST(SmtpSocket, ARefusedConnectionEndsAtOnce)
{
    // A port on which connections are refused.
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    Conversation c({}, testSettings(true), makeEntries(2));
    c.socket->conversation().port = refusing.port();
    QElapsedTimer clock;
    clock.start();

    // Five seconds suffice, and under three are expected, only if no time-out runs.
    ASSERT_TRUE(c.run(5000)); // the time-out would take 120 s
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(c.handler.log.contains("*** SMTP ERROR -3260 - Connection refused (!!).\r")) << c.handler.log.toStdString();
    EXPECT_TRUE(c.handler.hasStatus("Fehler - -3260", StatusKind::Error));
    EXPECT_FALSE(c.handler.log.contains("TIME-OUT"));
    EXPECT_FALSE(c.handler.log.contains("Reconnecting"));
    // Both rows keep an empty status.
    EXPECT_EQ(c.handler.rows, QStringList({"", ""}));
    EXPECT_EQ(c.handler.finishes, 1);
}

// ---- TLS ----

namespace {

class SmtpTls : public ::testing::Test {
protected:
    // One test PKI is built for the whole suite and freed after its last test.
    static void SetUpTestSuite() { pki = new TestPki; }
    static void TearDownTestSuite()
    {
        delete pki;
        pki = nullptr;
    }
    void SetUp() override
    {
        // Each test needs TLS support and a built PKI, and then trusts the test CA.
        BRV_REQUIRE_TOOL(QSslSocket::supportsSsl() && pki->ok, "TLS support or the openssl tool");
        SmtpConnection::SetTrustedCAFile(pki->caFile);
    }
    // The empty path is restored so that later tests do not trust the test CA.
    void TearDown() override { SmtpConnection::SetTrustedCAFile(QString()); }
    static TestPki* pki;
};
TestPki* SmtpTls::pki = nullptr;

RunSettings loginSettings()
{
    RunSettings s = withAccount(testSettings(true));
    s.authentication = Authentication::SmtpAuth;
    return s;
}

QList<SmtpStep> loginExchange()
{
    // AUTH LOGIN with its two 334 prompts and the final 235; the client's answers are matched by
    // prefix.
    return {{"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
            {"dGlt", "334 UGFzc3dvcmQ6\r\n"},
            {"dGFuc3RhYWZ0YW5zdGFhZg==", "235 ok\r\n"}};
}

} // namespace

TEST_F(SmtpTls, ImplicitTlsWithATrustedCertificateDelivers)
{
    QList<SmtpStep> script = greetingHelo();
    script += oneMessage(0);
    script += {{"QUIT", "221 bye\r\n"}};
    Conversation c(script, testSettings(true), makeEntries(1), nullptr, TlsChoice::TlsV1);
    c.server.enableTls(pki->certificate, pki->key, true);

    ASSERT_TRUE(c.run());
    EXPECT_TRUE(c.server.failure.isEmpty()) << c.server.failure.toStdString();
    EXPECT_EQ(c.handler.rows[0], "Sent");
    // With implicit TLS every command line arrives encrypted.
    EXPECT_FALSE(c.server.linesEncrypted.contains(false));
}

TEST_F(SmtpTls, UntrustedCertificateEndsTheConnectionAtOnce)
{
    // Removes the trust that SetUp granted, so the server's certificate fails verification.
    SmtpConnection::SetTrustedCAFile(QString());
    QList<SmtpStep> script = greetingHelo();
    Conversation c(script, testSettings(true), makeEntries(1), nullptr, TlsChoice::TlsV1);
    c.server.enableTls(pki->certificate, pki->key, true);

    ASSERT_TRUE(c.run());
    EXPECT_TRUE(c.handler.log.contains("*** SMTP ERROR 101 - "));
    EXPECT_TRUE(c.handler.log.contains(" ~ Status: Das Zertifikat von 127.0.0.1 ist nicht vertrauenswürdig: "))
        << c.handler.log.toStdString();
    // The handshake fails before any command line, on one connection, and no drop is counted.
    EXPECT_TRUE(c.server.lines.isEmpty());
    EXPECT_EQ(c.server.connections, 1);
    EXPECT_EQ(c.handler.drops, 0);
    EXPECT_EQ(c.handler.rows[0], "");
}

TEST_F(SmtpTls, StartTlsUpgradesInPlaceBeforeThePasswordIsSent)
{
    // The upgrade is reached either through STARTTLS in the EHLO answer or through a 530 to MAIL
    // FROM; after it the client greets again and goes on over the same connection.
    struct Case {
        const char* name;
        RunSettings settings;
        QList<SmtpStep> beforeUpgrade;
        QList<SmtpStep> afterUpgrade;
    } cases[] = {
        {"advertised by EHLO",
         loginSettings(),
         {{"<connect>", "220 ready\r\n"}, {"EHLO client.test", "250-host\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"}},
         QList<SmtpStep>{{"EHLO client.test", "250-host\r\n250 AUTH LOGIN\r\n"}} + loginExchange() + oneMessage(0)},
        {"demanded by 530",
         testSettings(true),
         {{"<connect>", "220 ready\r\n"},
          {"HELO client.test", "250 hi\r\n"},
          {kMail, "530 Must issue a STARTTLS command first\r\n"}},
         QList<SmtpStep>{{"HELO client.test", "250 hi\r\n"}} + oneMessage(0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QList<SmtpStep> script = k.beforeUpgrade;
        script += {{"STARTTLS", "220 go ahead\r\n"}};
        script += k.afterUpgrade;
        script += {{"QUIT", "221 bye\r\n"}};
        Conversation c(script, k.settings, makeEntries(1));
        c.server.enableTls(pki->certificate, pki->key, false);

        ASSERT_TRUE(c.run());
        EXPECT_TRUE(c.server.failure.isEmpty()) << c.server.failure.toStdString();
        EXPECT_EQ(c.handler.rows[0], "Sent");
        EXPECT_EQ(c.server.connections, 1);
        const qsizetype upgrade = c.server.lines.indexOf("STARTTLS");
        ASSERT_GE(upgrade, 0);
        // Lines up to and including STARTTLS are plain, and every later line is encrypted.
        for (qsizetype i = 0; i < c.server.lines.size(); ++i)
            EXPECT_EQ(c.server.linesEncrypted[i], i > upgrade) << c.server.lines[i].toStdString();
    }
}

TEST_F(SmtpTls, DropAfterDataIsNoticedOnSecureConnections)
{
    EnvironmentScope scope(500.0);
    // The server closes after its 354 in both cases, once the dialogue is already encrypted.
    const QList<SmtpStep> transaction{{kMail, "250 ok\r\n"}, {rcpt(0), "250 ok\r\n"}, {"DATA", "354 go\r\n", SmtpStep::Close}};
    const QList<SmtpStep> afterwards = greetingHelo() + QList<SmtpStep>{{kMail, "250 ok\r\n"}, {"QUIT", "221 bye\r\n"}};
    struct Case {
        const char* name;
        bool implicit;
        QList<SmtpStep> script;
    } cases[] = {
        {"implicit TLS", true, greetingHelo() + transaction + afterwards},
        {"after STARTTLS", false,
         QList<SmtpStep>{{"<connect>", "220 ready\r\n"},
                         {"HELO client.test", "250 hi\r\n"},
                         {kMail, "530 Must issue a STARTTLS command first\r\n"},
                         {"STARTTLS", "220 go ahead\r\n"},
                         {"HELO client.test", "250 hi\r\n"}}
             + transaction + afterwards},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // TlsChoice::Off in the STARTTLS case: the server's 530 alone drives the upgrade.
        Conversation c(k.script, testSettings(true), makeEntries(1), nullptr, k.implicit ? TlsChoice::TlsV1 : TlsChoice::Off);
        c.server.enableTls(pki->certificate, pki->key, k.implicit);

        ASSERT_TRUE(c.run(10000));
        EXPECT_TRUE(c.server.failure.isEmpty()) << c.server.failure.toStdString();
        EXPECT_TRUE(c.handler.log.contains("Remote server has closed the connection (#102)."));
        EXPECT_NE(c.handler.rows[0], "Sent");
        EXPECT_EQ(c.server.connections, 2);
    }
}

TEST_F(SmtpTls, InjectedOrRefusedStartTlsEndsTheConnection)
{
    // Four wrong answers to STARTTLS: a 220 with an extra line in the same reply, a 454 refusal, a
    // 334 and a 250.
    for (const QByteArray& answer : {QByteArray("220 go ahead\r\n250 injected\r\n"),
                                    QByteArray("454 TLS not available\r\n"), QByteArray("334 UGFzc3dvcmQ6\r\n"),
                                    QByteArray("250 ok\r\n")}) {
        SCOPED_TRACE(answer.toStdString());
        Conversation c({{"<connect>", "220 ready\r\n"},
                        {"HELO client.test", "250 hi\r\n"},
                        {kMail, "530 STARTTLS required\r\n"},
                        {"STARTTLS", answer}},
                       testSettings(true), makeEntries(1));
        c.server.enableTls(pki->certificate, pki->key, false);

        ASSERT_TRUE(c.run());
        // Each answer ends the connection with retries at 1000, MAIL FROM sent only once and the
        // row left unsent.
        EXPECT_EQ(c.handler.totalRetries, 1000);
        EXPECT_EQ(c.server.lines.count(kMail), 1);
        EXPECT_EQ(c.handler.rows[0], "");
    }
}

TEST_F(SmtpTls, RelayDeniedOverTlsSwitchesToSmtpAuth)
{
    RunSettings s = withAccount(testSettings(true), SmtpAuthMechanism::Plain);
    // The 550 to RCPT TO is what sends the client into SMTP AUTH.
    const QList<SmtpStep> refused{{kMail, "250 ok\r\n"}, {rcpt(0), "550 relaying denied\r\n"}};
    const QList<SmtpStep> logIn{{"AUTH PLAIN", "235 ok\r\n"}};
    // With implicit TLS the client logs in right after EHLO; without it, EHLO advertises STARTTLS,
    // so the client upgrades and sends EHLO again before AUTH PLAIN.
    struct Case {
        const char* name;
        bool implicit;
        QList<SmtpStep> script;
    } cases[] = {
        {"implicit TLS", true, greetingHelo() + refused + QList<SmtpStep>{{"EHLO client.test", "250 ok\r\n"}} + logIn},
        {"secured by STARTTLS first", false,
         greetingHelo() + refused
             + QList<SmtpStep>{{"EHLO client.test", "250-host\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n"},
                               {"STARTTLS", "220 go ahead\r\n"},
                               {"EHLO client.test", "250-host\r\n250 AUTH PLAIN\r\n"}}
             + logIn},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QList<SmtpStep> script = k.script;
        script += oneMessage(0); // the connection's last entry is named again
        script += {{"QUIT", "221 bye\r\n"}};
        Conversation c(script, s, makeEntries(1), nullptr, k.implicit ? TlsChoice::TlsV1 : TlsChoice::Off);
        c.server.enableTls(pki->certificate, pki->key, k.implicit);

        ASSERT_TRUE(c.run());
        EXPECT_TRUE(c.server.failure.isEmpty()) << c.server.failure.toStdString();
        // The switch to SMTP AUTH is kept in the shared settings.
        EXPECT_EQ(c.settings->authentication, Authentication::SmtpAuth);
        EXPECT_TRUE(c.handler.log.contains("Relaying denied error, let's try ESMTP authentication scheme [1/1]"));
        EXPECT_EQ(c.handler.rows[0], "Sent");
        int logIns = 0;
        // Exactly one login, and it went over TLS.
        for (qsizetype i = 0; i < c.server.lines.size(); ++i) {
            if (c.server.lines[i].startsWith("AUTH PLAIN")) {
                ++logIns;
                EXPECT_TRUE(c.server.linesEncrypted[i]);
            }
        }
        EXPECT_EQ(logIns, 1);
    }
}
