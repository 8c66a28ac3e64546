// Whole SMTP conversations in memory: the dialogue's decisions, the exact
// commands and the rows' statuses, without a socket.
#include "ConversationTable.h"
#include "SmtpTestEntries.h"
#include "engine/SmtpAuthentication.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

QString client(const QByteArray& line) { return QStringLiteral("C: ") + QString::fromUtf8(line); }

const QString kMailLine = client(kMail);

QStringList greetingHelo(const QString& greeting = QStringLiteral("S: 220 ready"))
{
    return {QStringLiteral("-- connect"), greeting, QStringLiteral("C: HELO client.test"), QStringLiteral("S: 250 hi")};
}

// One personalised message to entry i after the greeting.
QStringList oneMessage(int i)
{
    return {kMailLine, "S: 250 ok", client(rcpt(i)), "S: 250 ok", "C: DATA", "S: 354 go", "C: <data>", "S: 250 queued"};
}

const QStringList kQuit{"C: QUIT", "S: 221 bye"};

} // namespace

// ---- reply framing ----

namespace {
struct GreetingCase {
    const char* name;
    QStringList greeting; // the server's reads up to its 220
};
} // namespace

class SmtpConversationGreeting : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(SmtpConversationGreeting, PersonalisedRunOfThreeSendsThreeTransactions)
{
    QStringList script{"-- connect"};
    script += GetParam().greeting;
    script += {"C: HELO client.test", "S: 250 hi"};
    for (int i = 0; i < 3; ++i)
        script += oneMessage(i);
    script += kQuit;
    ConversationTable t(testSettings(true), makeEntries(3));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows, QStringList({"Sent", "Sent", "Sent"}));
    ASSERT_EQ(t.messages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(t.messages[i].contains("To: \"First" + QByteArray::number(i) + " Last" + QByteArray::number(i)
                                           + "\" <r" + QByteArray::number(i) + "@example.org>\r\n"));
        EXPECT_TRUE(t.messages[i].endsWith("Body line\r\n.\r\n"));
    }
    EXPECT_EQ(t.handler.finishes, 1);
    EXPECT_EQ(t.transport.connections, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Framing, SmtpConversationGreeting,
    ::testing::Values(GreetingCase{"whole", {"S: 220 ready"}},
                      GreetingCase{"splitAcrossReads", {"S| 220 ready an", "S: d waiting"}},
                      GreetingCase{"crlfSplitAcrossReads", {"S| 220 ready\r", "S| \n"}},
                      GreetingCase{"codeOnly", {"S: 220"}},
                      GreetingCase{"continuationFirst", {"S: 220-welcome\r\n220-more\r\n220 ready"}},
                      GreetingCase{"continuationInItsOwnRead", {"S: 220-welcome", "S: 220 ready"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpConversation, OnlyTheLastOfTwoRepliesInOneReadCounts)
{
    ConversationTable t(testSettings(true), makeEntries(1));
    t.play({"-- connect", "S: 220 ready", "C: HELO client.test", "S: 250 ok\r\n421 closing"});

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.totalRetries, 1000);
    EXPECT_TRUE(t.handler.hasStatus("Error - Service not available.", -1));
    EXPECT_FALSE(t.lines.contains(kMail));
    EXPECT_NE(t.handler.rows[0], "Sent");
}

// ---- groups ----

TEST(SmtpConversation, GroupsOfFiveHoldExactlyFiveRecipientsEach)
{
    QStringList script;
    const int groups[][2] = {{0, 5}, {5, 10}, {10, 12}};
    for (const auto& g : groups) {
        script += greetingHelo();
        script += {kMailLine, "S: 250 ok"};
        for (int i = g[0]; i < g[1]; ++i)
            script += {client(rcpt(i)), "S: 250 ok"};
        script += {"C: DATA", "S: 354 go", "C: <data>", "S: 250 queued"};
        script += kQuit;
    }
    ConversationTable t(testSettings(false, 5), makeEntries(12));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.transport.connections, 3);
    EXPECT_EQ(t.messages.size(), 3);
    EXPECT_EQ(t.handler.rows.count("Sent"), 12);
    // Each entry is reported once, in order.
    QList<int> expected;
    for (int i = 0; i < 12; ++i)
        expected << i;
    EXPECT_EQ(t.handler.sentCalls, expected);
    EXPECT_TRUE(t.messages[0].contains("To: undisclosed-recipients:;\r\n"));
    // Closing after QUIT is our own doing: neither an error nor a drop.
    EXPECT_FALSE(t.handler.log.contains("#102"));
    EXPECT_EQ(t.handler.drops, 0);
}

TEST(SmtpConversation, ServerClosingAfterQuitEndsTheGroupAsItsAnswerWould)
{
    QStringList script = greetingHelo();
    script += {kMailLine, "S: 250 ok", client(rcpt(0)), "S: 250 ok", "C: DATA", "S: 354 go", "C: <data>",
               "S: 250 queued", "C: QUIT", "-- closed"};
    script += greetingHelo();
    script += {kMailLine, "S: 250 ok", client(rcpt(1)), "S: 250 ok", "C: DATA", "S: 354 go", "C: <data>",
               "S: 250 queued"};
    script += kQuit;
    ConversationTable t(testSettings(false, 1), makeEntries(2));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_TRUE(t.handler.log.contains(" ~ Status: Remote server has closed the connection (#102).\r ~ Status: Stage 4 "
                                       "dispatch done [2/2]\r"))
        << t.handler.log.toStdString();
    EXPECT_EQ(t.handler.rows, QStringList({"Sent", "Sent"}));
    EXPECT_EQ(t.transport.connections, 2);
}

TEST(SmtpConversation, PauseBetweenGroupsCountsDownThenReconnects)
{
    EnvironmentScope scope(500.0); // the minute's pause takes 120 ms, the time-out 240 ms
    QStringList script;
    for (int first : {0, 2}) {
        script += greetingHelo();
        script += {kMailLine, "S: 250 ok"};
        for (int i = first; i < std::min(first + 2, 3); ++i)
            script += {client(rcpt(i)), "S: 250 ok"};
        script += {"C: DATA", "S: 354 go", "C: <data>", "S: 250 queued"};
        script += kQuit;
    }
    RunSettings s = testSettings(false, 2);
    s.Delivery_Interval = 60000;
    ConversationTable t(s, makeEntries(3));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows.count("Sent"), 3);
    EXPECT_EQ(t.transport.connections, 2);
    EXPECT_TRUE(t.handler.log.contains(QStringLiteral(" ~ Status: Nächste Sendung in 00:01:00\r")));
    EXPECT_TRUE(t.handler.hasStatus(QStringLiteral("Nächste Sendung in 00:00:59"), 0));
    EXPECT_FALSE(t.handler.log.contains("TIME-OUT"));
}

TEST(SmtpConversation, PauseEndingAfterTheRunIsDoneDoesNotReconnect)
{
    EnvironmentScope scope(500.0);
    QStringList script = greetingHelo();
    script += {kMailLine, "S: 250 ok", client(rcpt(0)), "S: 250 ok", "C: DATA", "S: 354 go", "C: <data>",
               "S: 250 queued"};
    script += kQuit;
    RunSettings s = testSettings(false, 1);
    s.Delivery_Interval = 60000;
    ConversationTable t(s, makeEntries(2));
    t.play(script);
    ASSERT_TRUE(t.handler.log.contains("Nächste Sendung in"));
    t.handler.deliveryDone = true;

    waitUntil([] { return false; }, 300);
    EXPECT_EQ(t.transport.connections, 1);
    EXPECT_EQ(t.handler.rows, QStringList({"Sent", ""}));
}

TEST(SmtpConversation, InsufficientStorageAbandonsTheTransactionWithoutMarkingIt)
{
    QStringList script = greetingHelo();
    script += {kMailLine, "S: 250 ok", client(rcpt(0)), "S: 250 ok", client(rcpt(1)), "S: 452 full"};
    script += kQuit;
    script += greetingHelo();
    script += {kMailLine, "S: 250 ok", client(rcpt(2)), "S: 250 ok", "C: DATA", "S: 354 go", "C: <data>",
               "S: 250 queued"};
    script += kQuit;
    ConversationTable t(testSettings(false, 2), makeEntries(3));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows, QStringList({"*", "*", "Sent"}));
    EXPECT_EQ(t.handler.sentCalls, QList<int>({2}));
}

// A server whose storage stays full answers every MAIL FROM with 452: the
// connection gives up after its reconnect attempts instead of asking for ever.
TEST(SmtpConversation, AStorageThatStaysFullEndsTheConnection)
{
    EnvironmentScope fast(1.0);
    fast.constants.Prefs_SMTPRetries = 2;
    QStringList script;
    for (int attempt = 0; attempt < 3; ++attempt) {
        script += greetingHelo();
        script += {kMailLine, "S: 452 4.3.1 insufficient system storage"};
        if (attempt < 2)
            script += kQuit; // the last 452 ends the connection without a QUIT
    }
    ConversationTable t(testSettings(true), makeEntries(2));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_TRUE(t.handler.log.contains("Insufficient system storage, giving up!")) << t.handler.log.toStdString();
    EXPECT_EQ(t.lines.count(kMail), 3);
    EXPECT_EQ(t.handler.rows, QStringList({"", ""})); // unsent, for the resume
}

namespace {
struct RecipientErrorCase {
    const char* name;
    QString answers[3]; // to RCPT 0..2
    QString dataAnswer;
    QStringList rows;
};
} // namespace

class SmtpConversationRecipientErrors : public ::testing::TestWithParam<RecipientErrorCase> {};

TEST_P(SmtpConversationRecipientErrors, OnlyRecipientsOfAnAcceptedMessageAreSent)
{
    const RecipientErrorCase& k = GetParam();
    QStringList script = greetingHelo();
    script += {kMailLine, "S: 250 ok"};
    for (int i = 0; i < 3; ++i)
        script += {client(rcpt(i)), "S: " + k.answers[i]};
    script += {"C: DATA", "S: 354 go", "C: <data>", "S: " + k.dataAnswer};
    script += kQuit;
    ConversationTable t(testSettings(false), makeEntries(3));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows, k.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Transactions, SmtpConversationRecipientErrors,
    ::testing::Values(RecipientErrorCase{"middleRefused", {"250 ok", "450 busy", "250 ok"}, "250 ok",
                                         {"Sent", "Failed", "Sent"}},
                      RecipientErrorCase{"lastRefusedStillDelivers", {"250 ok", "250 ok", "571 denied"}, "250 ok",
                                         {"Sent", "Sent", "Failed"}},
                      RecipientErrorCase{"messageRefused", {"250 ok", "251 forwarded", "250 ok"}, "554 rejected",
                                         {"Failed", "Failed", "Failed"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpConversation, RelayDeniedWithoutCredentialsFailsTheRecipient)
{
    QStringList script = greetingHelo();
    script += {kMailLine, "S: 250 ok", client(rcpt(0)), "S: 550 relaying denied"};
    script += oneMessage(1);
    script += kQuit;
    ConversationTable t(testSettings(true), makeEntries(2));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_TRUE(t.handler.hasStatus("Error - Mailbox unavailable.", -1));
    EXPECT_TRUE(t.handler.log.contains("Relaying denied error, giving up!"));
    EXPECT_EQ(t.handler.rows, QStringList({"Failed", "Sent"}));
}

TEST(SmtpConversation, AnAddressThatCouldInjectCommandsFailsWithoutBeingSent)
{
    QStringList entries = makeEntries(2);
    entries[0] = QStringLiteral("Eve\tevil@example.org>\r\nRCPT TO:<x@y.z\t0\tE\tCo");
    QStringList script = greetingHelo();
    script += oneMessage(1);
    script += kQuit;
    ConversationTable t(testSettings(true), entries);
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_FALSE(t.transport.written.contains("evil"));
    EXPECT_EQ(t.handler.rows, QStringList({"Failed", "Sent"}));
}

// After a message refused at its end the connection may go on (here: a
// refusal that reads as "relaying denied" makes it greet again); the DATA
// of the next group is answered by its own 354, not taken for a second
// answer to the first.
TEST(SmtpConversation, TheNextGroupOnTheSameConnectionGetsItsOwnDataReply)
{
    QStringList script = greetingHelo();
    script += {kMailLine, "S: 250 ok"};
    for (int i = 0; i < 3; ++i)
        script += {client(rcpt(i)), "S: 250 ok"};
    script += {"C: DATA", "S: 354 go", "C: <data>", "S: 550 5.7.1 relaying denied"};
    script += {"C: EHLO client.test", "S: 250 ok", kMailLine, "S: 250 ok",     client(rcpt(3)), "S: 250 ok",
               client(rcpt(4)),       "S: 250 ok", client(rcpt(5)), "S: 550 no such user", "C: DATA", "S: 354 go",
               "C: <data>",           "S: 250 queued"};
    script += kQuit;
    ConversationTable t(withAccount(testSettings(false, 3), 1), makeEntries(6));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_FALSE(t.handler.log.contains("Unexpected request for the message")) << t.handler.log.toStdString();
    EXPECT_EQ(t.handler.rows.mid(3), QStringList({"Sent", "Sent", "Failed"}));
}

// ---- authentication ----

namespace {
struct AuthCase {
    const char* name;
    int type;
    QStringList exchange; // from the AUTH command to 235
};
} // namespace

class SmtpConversationAuth : public ::testing::TestWithParam<AuthCase> {};

TEST_P(SmtpConversationAuth, SendsTheExactCommandsAndKeepsThePasswordOutOfTheLog)
{
    RunSettings s = withAccount(testSettings(true), GetParam().type);
    s.Account_Authentication = 2;
    QStringList script{"-- connect", "S: 220 ready", "C: EHLO client.test",
                       "S: 250-host\r\n250-AUTH LOGIN PLAIN CRAM-MD5\r\n250 ok"};
    script += GetParam().exchange;
    script += oneMessage(0);
    script += kQuit;
    ConversationTable t(s, makeEntries(1));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows[0], "Sent");
    for (const QByteArray& secret :
         {kPassword, kPassword.toBase64(), QByteArray("b913a602c7eda7a495b4e6e7334d3890"),
          QByteArray("AHRpbQB0YW5zdGFhZnRhbnN0YWFm")})
        EXPECT_FALSE(t.handler.log.contains(QString::fromLatin1(secret))) << secret.toStdString();
    EXPECT_TRUE(t.handler.log.contains(QString(16, u'*')) || GetParam().type == 2);
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, SmtpConversationAuth,
    ::testing::Values(AuthCase{"Login",
                               0,
                               {"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: dGlt", "S: 334 UGFzc3dvcmQ6",
                                "C: dGFuc3RhYWZ0YW5zdGFhZg==", "S: 235 ok"}},
                      AuthCase{"Plain", 1, {"C: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm", "S: 235 ok"}},
                      AuthCase{"CramMd5",
                               2,
                               {"C: AUTH CRAM-MD5", "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
                                "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "S: 235 ok"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpConversation, CramMd5AnswerFollowsTheRfcExample)
{
    EXPECT_EQ(cramMd5Answer("tim", "tanstaaftanstaaf", "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
              "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    // A key longer than the 64-byte block is hashed first and still answers.
    const QString longKey(100, u'k');
    EXPECT_FALSE(cramMd5Answer("tim", longKey, "PDE+").isEmpty());
    EXPECT_NE(cramMd5Answer("tim", longKey, "PDE+"), cramMd5Answer("tim", longKey.left(64), "PDE+"));
}

TEST(SmtpConversation, AuthenticationFailureIsFatal)
{
    RunSettings s = testSettings(true);
    s.Account_Authentication = 2;
    s.Account_SMTPAuthType = 1;
    s.Account_UserID = QStringLiteral("tim");
    s.Account_Password = QStringLiteral("wrong");
    ConversationTable t(s, makeEntries(1));
    t.play({"-- connect", "S: 220 ready", "C: EHLO client.test", "S: 250 ok", "C: AUTH PLAIN AHRpbQB3cm9uZw==",
            "S: 535 no"});

    ASSERT_TRUE(t.finished());
    EXPECT_TRUE(t.handler.hasStatus("Error - ESMTP authentication failed.", 1));
    EXPECT_EQ(t.handler.totalRetries, 1000);
    EXPECT_EQ(t.handler.finishes, 1);
    EXPECT_FALSE(t.lines.contains(kMail));
    EXPECT_TRUE(t.handler.log.contains(" ~ Status: Fatal error, giving up!"));
    EXPECT_EQ(t.handler.rows[0], "");
}

TEST(SmtpConversation, RefusedEhloFallsBackToHelo)
{
    RunSettings s = testSettings(true);
    s.Account_Authentication = 2;
    QStringList script{"-- connect", "S: 220 ready", "C: EHLO client.test", "S: 500 what", "C: HELO client.test",
                       "S: 250 hi"};
    script += oneMessage(0);
    script += kQuit;
    ConversationTable t(s, makeEntries(1));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows[0], "Sent");
}

// The password given for POP goes to the SMTP server only over TLS; on a
// plain connection that cannot be secured the dialogue goes on without it,
// and the recipient refused again fails.
TEST(SmtpConversation, RelayDeniedOnAPlainConnectionKeepsThePasswordBack)
{
    QStringList script = greetingHelo();
    script += {kMailLine,       "S: 250 ok", client(rcpt(0)),         "S: 550 relaying denied",
               "C: EHLO client.test", "S: 250 ok", kMailLine,        "S: 250 ok",
               client(rcpt(0)), "S: 550 relaying denied"};
    script += kQuit;
    ConversationTable t(withAccount(testSettings(true), 1), makeEntries(1));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_TRUE(t.handler.log.contains("No TLS, sending without ESMTP authentication"));
    EXPECT_TRUE(t.handler.log.contains("Relaying denied error, giving up!"));
    EXPECT_FALSE(t.lines.join('|').contains("AUTH"));
    EXPECT_EQ(t.handler.rows[0], "Failed");
}

// A server that offers STARTTLS gets it before the password; the dialogue
// starts again over TLS.
TEST(SmtpConversation, StartTlsComesBeforeThePassword)
{
    RunSettings s = withAccount(testSettings(true), 1);
    s.Account_Authentication = 2;
    QStringList script{"-- connect",    "S: 220 ready",
                       "C: EHLO client.test", "S: 250-host\r\n250-STARTTLS\r\n250 AUTH PLAIN",
                       "C: STARTTLS",   "S: 220 go ahead",
                       "-- secured",    "C: EHLO client.test",
                       "S: 250-host\r\n250 AUTH PLAIN", "C: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm",
                       "S: 235 ok"};
    script += oneMessage(0);
    script += kQuit;
    ConversationTable t(s, makeEntries(1));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows[0], "Sent");
    EXPECT_EQ(t.transport.connections, 1);
}

// Anything but a lone 220 to STARTTLS ends the connection: going on in
// plain text would expose what TLS was asked to protect.
TEST(SmtpConversation, AnythingButALone220ToStartTlsEndsTheConnection)
{
    const struct {
        QString answer;
        const char* logged;
    } cases[] = {
        {"220 go ahead\r\n250 injected", "Unexpected data after STARTTLS answer"},
        {"454 TLS not available", "STARTTLS refused"},
        {"334 UGFzc3dvcmQ6", "Unexpected answer to STARTTLS"},
        {"250 ok", "Unexpected answer to STARTTLS"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer.toStdString());
        QStringList script = greetingHelo();
        script += {kMailLine, "S: 530 STARTTLS required", "C: STARTTLS", "S: " + k.answer};
        ConversationTable t(testSettings(true), makeEntries(1));
        t.play(script);

        ASSERT_TRUE(t.finished());
        EXPECT_TRUE(t.handler.log.contains(QString::fromLatin1(k.logged))) << t.handler.log.toStdString();
        EXPECT_FALSE(t.transport.tlsStarted);
        EXPECT_EQ(t.handler.totalRetries, 1000);
        EXPECT_EQ(t.handler.rows[0], "");
    }
}

// Connections share the run's settings. When another connection switches
// to SMTP AUTH after this one greeted plainly, this one's "relaying denied"
// still gets its own try instead of failing its recipients.
TEST(SmtpConversation, RelayDeniedAfterAnotherConnectionSwitchedStillTriesOnce)
{
    QStringList script = greetingHelo();
    script += {kMailLine, "S: 250 ok", client(rcpt(0)), "S: 550 relaying denied", "C: EHLO client.test", "S: 250 ok"};
    script += oneMessage(1); // the refused entry stays locked for the resume
    script += kQuit;
    ConversationTable t(withAccount(testSettings(true), 1), makeEntries(2));
    t.handler.onLock = [&](int) {
        // What the other connection's switch leaves in the shared settings.
        t.settings->Account_Authentication = 2;
        t.settings->Account_AuthIsFallback = true;
    };
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_TRUE(t.handler.log.contains("Relaying denied error, let's try ESMTP authentication scheme"));
    EXPECT_EQ(t.handler.rows, QStringList({"*", "Sent"})) << "not failed: it never had its try";
}

// Servers that lie: a password asked for out of turn, a 250 where the
// message was due, a line without end. The password never goes out and
// nobody is "Sent".
TEST(SmtpConversation, RepliesOutOfTurnEndTheConnection)
{
    const struct {
        const char* name;
        QStringList script;
        const char* logged;
    } cases[] = {
        {"334 to HELO", {"-- connect", "S: 220 ready", "C: HELO client.test", "S: 334 UGFzc3dvcmQ6"},
         "Unexpected authentication request"},
        {"235 to HELO", {"-- connect", "S: 220 ready", "C: HELO client.test", "S: 235 ok"},
         "Unexpected authentication reply"},
        {"250 to DATA",
         greetingHelo() + QStringList{kMailLine, "S: 250 ok", client(rcpt(0)), "S: 250 ok", "C: DATA", "S: 250 ok"},
         "Unexpected reply before the end of the message"},
        {"354 twice",
         greetingHelo() + QStringList{kMailLine, "S: 250 ok", client(rcpt(0)), "S: 250 ok", "C: DATA", "S: 354 go",
                                      "C: <data>", "S: 354 go"},
         "Unexpected request for the message"},
        {"an endless line", {"-- connect", "S| 220 " + QString(100 * 1024, u'x')}, "Reply too long"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ConversationTable t(withAccount(testSettings(true)), makeEntries(1));
        t.play(k.script);

        ASSERT_TRUE(t.finished());
        EXPECT_TRUE(t.handler.log.contains(QString::fromLatin1(k.logged))) << t.handler.log.toStdString();
        EXPECT_EQ(t.handler.totalRetries, 1000);
        EXPECT_FALSE(t.transport.written.contains(kPassword.toBase64()));
        EXPECT_NE(t.handler.rows[0], "Sent");
    }
}
