// Whole SMTP conversations in memory: the dialogue's decisions, the exact
// commands and the rows' statuses, without a socket.
#include "ConversationTable.h"
#include "SmtpTestEntries.h"
#include "engine/SmtpAuthentication.h"

#include <QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace engine;

namespace {

// Turns raw command bytes into a script line of the form the table compares against the client's
// writes, such as "C: MAIL FROM:<...>" built from kMail.
QString client(const QByteArray& line) { return QStringLiteral("C: ") + QString::fromUtf8(line); }

// Built once from kMail, so every script names the sender line exactly as the conversation is
// expected to write it.
const QString kMailLine = client(kMail);

// Opens a connection and greets with HELO, which is the plain greeting these tests expect when no
// SMTP AUTH is set; EHLO scripts are written out by hand.
QStringList greetingHelo(const QString& greeting = QStringLiteral("S: 220 ready"))
{
    return {QStringLiteral("-- connect"), greeting, QStringLiteral("C: HELO client.test"), QStringLiteral("S: 250 hi")};
}

// One personalised message to entry i after the greeting.
QStringList oneMessage(int i)
{
    // Covers one whole transaction for a single recipient: MAIL, RCPT for entry i, DATA, the
    // message body (matched as "<data>"), and the final 250 that ends it.
    return {kMailLine, "S: 250 ok", client(rcpt(i)), "S: 250 ok", "C: DATA", "S: 354 go", "C: <data>", "S: 250 queued"};
}

// Ends each connection politely; tests that check drops or "#102" rely on the close after this 221
// not counting as an error.
const QStringList kQuit{"C: QUIT", "S: 221 bye"};

} // namespace

// ---- reply framing ----

namespace {
// One way of delivering the 220 greeting; the rest of the conversation is identical across cases,
// so only reply framing varies.
struct GreetingCase {
    const char* name;
    // Each element is one read from the server; several elements mean the greeting arrives in
    // pieces that must be joined before it is parsed.
    QStringList greeting; // the server's reads up to its 220
};
} // namespace

// Fixture for the greeting-framing parameters; it has no state of its own.
class SmtpConversationGreeting : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(SmtpConversationGreeting, PersonalisedRunOfThreeSendsThreeTransactions)
{
    // The script starts with the connect event, then whatever reads the case supplies, so only the
    // greeting's framing differs between instantiations.
    QStringList script{"-- connect"};
    script += GetParam().greeting;
    script += {"C: HELO client.test", "S: 250 hi"};
    for (int i = 0; i < 3; ++i)
        script += oneMessage(i);
    script += kQuit;
    // With testSettings(true) and three entries, each entry gets its own message, so three
    // transactions on one connection are expected.
    ConversationTable t(testSettings(true), makeEntries(3));
    t.play(script);

    ASSERT_TRUE(t.finished());
    // One status row per entry, in entry order; all three must read "Sent".
    EXPECT_EQ(t.handler.rows, QStringList({"Sent", "Sent", "Sent"}));
    ASSERT_EQ(t.messages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(t.messages[i].contains("To: First" + QByteArray::number(i) + " Last" + QByteArray::number(i)
                                           + " <r" + QByteArray::number(i) + "@example.org>\r\n"));
        // The body ends with the dot line that closes DATA, so each captured message must be
        // whole.
        EXPECT_TRUE(t.messages[i].endsWith("Body line\r\n.\r\n"));
    }
    // The run ends once, and all three transactions share a single connection.
    EXPECT_EQ(t.handler.finishes, 1);
    EXPECT_EQ(t.transport.connections, 1);
}

// The lambda's result becomes the test name, so each case name must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Framing, SmtpConversationGreeting,
    ::testing::Values(GreetingCase{"whole", {"S: 220 ready"}},
                      GreetingCase{"splitAcrossReads", {"S| 220 ready an", "S: d waiting"}},
                      GreetingCase{"crlfSplitAcrossReads", {"S| 220 ready\r", "S| \n"}},
                      GreetingCase{"codeOnly", {"S: 220"}},
                      GreetingCase{"continuationFirst", {"S: 220-welcome\r\n220-more\r\n220 ready"}},
                      GreetingCase{"continuationInItsOwnRead", {"S: 220-welcome", "S: 220 ready"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two replies in a single read: the 250 is passed over and the trailing 421 decides, so the
// connection fails before MAIL FROM.
TEST(SmtpConversation, OnlyTheLastOfTwoRepliesInOneReadCounts)
{
    ConversationTable t(testSettings(true), makeEntries(1));
    t.play({"-- connect", "S: 220 ready", "C: HELO client.test", "S: 250 ok\r\n421 closing"});

    ASSERT_TRUE(t.finished());
    // 1000 is the value the handler records each time these tests end a connection for good.
    EXPECT_EQ(t.handler.totalRetries, 1000);
    EXPECT_TRUE(t.handler.hasStatus("Error - Service not available.", StatusKind::Error));
    // The 421 came before any transaction, so no MAIL FROM may have been written.
    EXPECT_FALSE(t.lines.contains(kMail));
    EXPECT_NE(t.handler.rows[0], "Sent");
}

// ---- groups ----

TEST(SmtpConversation, GroupsOfFiveHoldExactlyFiveRecipientsEach)
{
    QStringList script;
    // Twelve entries in groups of five give half-open ranges 0–5, 5–10 and 10–12, that is 5, 5 and
    // 2 recipients.
    const int groups[][2] = {{0, 5}, {5, 10}, {10, 12}};
    for (const auto& g : groups) {
        // Each group has its own connection with its own greeting and QUIT, which makes three
        // connections in all.
        script += greetingHelo();
        script += {kMailLine, "S: 250 ok"};
        for (int i = g[0]; i < g[1]; ++i)
            script += {client(rcpt(i)), "S: 250 ok"};
        script += {"C: DATA", "S: 354 go", "C: <data>", "S: 250 queued"};
        script += kQuit;
    }
    // testSettings(false, 5) sends one shared message per group; its To: header is the
    // undisclosed-recipients group, as checked below.
    ConversationTable t(testSettings(false, 5), makeEntries(12));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.transport.connections, 3);
    // One message per group, not per recipient: three messages for twelve recipients.
    EXPECT_EQ(t.messages.size(), 3);
    EXPECT_EQ(t.handler.rows.count("Sent"), 12);
    // Each entry is reported once, in order.
    QList<int> expected;
    for (int i = 0; i < 12; ++i)
        expected << i;
    // sentCalls records each entry index reported as sent; the list must be exactly 0..11 with no
    // repeat or gap.
    EXPECT_EQ(t.handler.sentCalls, expected);
    EXPECT_TRUE(t.messages[0].contains("To: undisclosed-recipients:;\r\n"));
    // Closing after QUIT is our own doing: neither an error nor a drop.
    EXPECT_FALSE(t.handler.log.contains("#102"));
    EXPECT_EQ(t.handler.drops, 0);
}

TEST(SmtpConversation, ServerClosingAfterQuitEndsTheGroupAsItsAnswerWould)
{
    // Group size 1 and two entries: each entry gets its own connection.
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
    // The "#102" notice and the closing stage line must come one after the other, so the close is
    // logged and then the run finishes with both entries done.
    EXPECT_TRUE(t.handler.log.contains(" ~ Status: Remote server has closed the connection (#102).\r ~ Status: Stage 4 "
                                       "dispatch done [2/2]\r"))
        << t.handler.log.toStdString();
    EXPECT_EQ(t.handler.rows, QStringList({"Sent", "Sent"}));
    // The second group still reconnects after the server's own close.
    EXPECT_EQ(t.transport.connections, 2);
}

TEST(SmtpConversation, PauseBetweenGroupsCountsDownThenReconnects)
{
    // Times are scaled down 500-fold: 60000 ms / 500 = 120 ms for the pause.
    EnvironmentScope scope(500.0); // the minute's pause takes 120 ms, the time-out 240 ms
    QStringList script;
    // Two groups of at most two: first 0 sends entries 0 and 1, first 2 sends only entry 2, since
    // std::min(4, 3) caps it at 3.
    for (int first : {0, 2}) {
        script += greetingHelo();
        script += {kMailLine, "S: 250 ok"};
        for (int i = first; i < std::min(first + 2, 3); ++i)
            script += {client(rcpt(i)), "S: 250 ok"};
        script += {"C: DATA", "S: 354 go", "C: <data>", "S: 250 queued"};
        script += kQuit;
    }
    RunSettings s = testSettings(false, 2);
    // A one-minute pause between groups, shown as a countdown in the status.
    s.groupPauseMs = 60000;
    ConversationTable t(s, makeEntries(3));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows.count("Sent"), 3);
    EXPECT_EQ(t.transport.connections, 2);
    // The countdown starts at the full 00:01:00 in the log, and a later tick of 00:00:59 shows up
    // as a normal status.
    EXPECT_TRUE(t.handler.log.contains(QStringLiteral(" ~ Status: Nächste Sendung in 00:01:00\r")));
    EXPECT_TRUE(t.handler.hasStatus(QStringLiteral("Nächste Sendung in 00:00:59"), StatusKind::Normal));
    // The pause must not be taken for a silent server, so no time-out appears.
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
    s.groupPauseMs = 60000;
    // Two entries at one per group: after the first group a pause starts before the second
    // connection.
    ConversationTable t(s, makeEntries(2));
    t.play(script);
    ASSERT_TRUE(t.handler.log.contains("Nächste Sendung in"));
    // Marks the run finished while the pause is still counting down.
    t.handler.deliveryDone = true;

    // Waits 300 ms, more than the scaled 120 ms pause, with a condition that never holds, so the
    // pause is sure to have ended.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(t.transport.connections, 1);
    // The second entry is never tried and its row stays empty.
    EXPECT_EQ(t.handler.rows, QStringList({"Sent", ""}));
}

TEST(SmtpConversation, InsufficientStorageAbandonsTheTransactionWithoutMarkingIt)
{
    QStringList script = greetingHelo();
    // The second RCPT gets 452; the transaction is dropped with no DATA and the connection quits.
    script += {kMailLine, "S: 250 ok", client(rcpt(0)), "S: 250 ok", client(rcpt(1)), "S: 452 full"};
    script += kQuit;
    script += greetingHelo();
    script += {kMailLine, "S: 250 ok", client(rcpt(2)), "S: 250 ok", "C: DATA", "S: 354 go", "C: <data>",
               "S: 250 queued"};
    script += kQuit;
    ConversationTable t(testSettings(false, 2), makeEntries(3));
    t.play(script);

    ASSERT_TRUE(t.finished());
    // Entries 0 and 1 stay at "*" instead of being marked failed; entry 2 goes in a new connection
    // and is the only one reported sent.
    EXPECT_EQ(t.handler.rows, QStringList({"*", "*", "Sent"}));
    EXPECT_EQ(t.handler.sentCalls, QList<int>({2}));
}

// A server whose storage stays full answers every MAIL FROM with 452: the
// connection gives up after its reconnect attempts instead of asking for ever.
TEST(SmtpConversation, AStorageThatStaysFullEndsTheConnection)
{
    // Real timing (factor 1.0), but only two retries after the first attempt, so three connections
    // in all.
    EnvironmentScope fast(1.0);
    fast.constants.Prefs_SMTPRetries = 2;
    QStringList script;
    for (int attempt = 0; attempt < 3; ++attempt) {
        script += greetingHelo();
        // Every attempt gets 452 to MAIL FROM itself, before any recipient.
        script += {kMailLine, "S: 452 4.3.1 insufficient system storage"};
        if (attempt < 2)
            script += kQuit; // the last 452 ends the connection without a QUIT
    }
    ConversationTable t(testSettings(true), makeEntries(2));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_TRUE(t.handler.log.contains("Insufficient system storage, giving up!")) << t.handler.log.toStdString();
    // One MAIL FROM per attempt: the first plus two retries makes three.
    EXPECT_EQ(t.lines.count(kMail), 3);
    EXPECT_EQ(t.handler.rows, QStringList({"", ""})); // unsent, for the resume
}

namespace {
// One transaction of three recipients: the three RCPT answers, the answer at the end of data, and
// the rows expected.
struct RecipientErrorCase {
    const char* name;
    QString answers[3]; // to RCPT 0..2
    QString dataAnswer;
    QStringList rows;
};
} // namespace

class SmtpConversationRecipientErrors : public ::testing::TestWithParam<RecipientErrorCase> {};

// Recipients refused at RCPT fail on their own; the rest are sent only if the message itself is
// accepted at the end.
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
    // With no account, 550 relaying denied fails the recipient and the open transaction is reset
    // with RSET before the next message.
    script += {kMailLine, "S: 250 ok", client(rcpt(0)), "S: 550 relaying denied", "C: RSET", "S: 250 flushed"};
    script += oneMessage(1);
    script += kQuit;
    // testSettings(true) without withAccount: there are no credentials to retry with, so the
    // refusal is final.
    ConversationTable t(testSettings(true), makeEntries(2));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_TRUE(t.handler.log.contains("> RSET\r"));
    EXPECT_TRUE(t.handler.hasStatus("Error - Mailbox unavailable.", StatusKind::Error));
    EXPECT_TRUE(t.handler.log.contains("Relaying denied error, giving up!"));
    EXPECT_EQ(t.handler.rows, QStringList({"Failed", "Sent"}));
}

TEST(SmtpConversation, AnAddressThatCouldInjectCommandsFailsWithoutBeingSent)
{
    QStringList entries = makeEntries(2);
    // The address field embeds CR LF and a second RCPT command; the fields are tab-separated like
    // the other entries.
    entries[0] = QStringLiteral("Eve\tevil@example.org>\r\nRCPT TO:<x@y.z\t0\tE\tCo");
    QStringList script = greetingHelo();
    script += oneMessage(1);
    script += kQuit;
    ConversationTable t(testSettings(true), entries);
    t.play(script);

    ASSERT_TRUE(t.finished());
    // Nothing from the bad address reaches the wire, and the next entry still goes out on the same
    // connection.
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
    // The message is refused after its data with a relaying-denied text, which leads the
    // conversation to greet again with EHLO.
    script += {"C: DATA", "S: 354 go", "C: <data>", "S: 550 5.7.1 relaying denied"};
    // The second group of three runs on the same connection; its DATA has its own 354, and entry 5
    // is refused at RCPT.
    script += {"C: EHLO client.test", "S: 250 ok", kMailLine, "S: 250 ok",     client(rcpt(3)), "S: 250 ok",
               client(rcpt(4)),       "S: 250 ok", client(rcpt(5)), "S: 550 no such user", "C: DATA", "S: 354 go",
               "C: <data>",           "S: 250 queued"};
    script += kQuit;
    // Group size 3 with a PLAIN account; no AUTH appears since this connection has no TLS.
    ConversationTable t(withAccount(testSettings(false, 3), SmtpAuthMechanism::Plain), makeEntries(6));
    t.play(script);

    ASSERT_TRUE(t.finished());
    // If the second 354 were taken as a second answer to the first DATA, this log line would
    // appear.
    EXPECT_FALSE(t.handler.log.contains("Unexpected request for the message")) << t.handler.log.toStdString();
    // Only entries 3 to 5 are checked; the first group's rows depend on its refusal.
    EXPECT_EQ(t.handler.rows.mid(3), QStringList({"Sent", "Sent", "Failed"}));
}

// ---- authentication ----

namespace {
// One mechanism and the exact lines from the AUTH command to 235, compared byte for byte with what
// the client writes.
struct AuthCase {
    const char* name;
    SmtpAuthMechanism mechanism;
    QStringList exchange; // from the AUTH command to 235
};
} // namespace

class SmtpConversationAuth : public ::testing::TestWithParam<AuthCase> {};

TEST_P(SmtpConversationAuth, SendsTheExactCommandsAndKeepsThePasswordOutOfTheLog)
{
    RunSettings s = withAccount(testSettings(true), GetParam().mechanism);
    // Turns SMTP AUTH on directly instead of relying on a refusal to trigger it.
    s.authentication = Authentication::SmtpAuth;
    QStringList script{"-- connect", "S: 220 ready", "C: EHLO client.test",
                       "S: 250-host\r\n250-AUTH LOGIN PLAIN CRAM-MD5\r\n250 ok"};
    script += GetParam().exchange;
    script += oneMessage(0);
    script += kQuit;
    // TlsV1 from the start lets LOGIN and PLAIN send their password; the nullptr means no document
    // is given.
    ConversationTable t(s, makeEntries(1), nullptr, TlsChoice::TlsV1); // the password goes over TLS only
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows[0], "Sent");
    // Checks the raw password, its base64 form and the two other strings of the exchange, none of
    // which may appear in the log.
    for (const QByteArray& secret :
         {kPassword, kPassword.toBase64(), QByteArray("b9eccf0f828e3f39f46e95bf50b8cd5a"),
          QByteArray("AHRpbQB0YW5zdGFhZnRhbnN0YWFm")})
        EXPECT_FALSE(t.handler.log.contains(QString::fromLatin1(secret))) << secret.toStdString();
    // LOGIN and PLAIN log a 16-asterisk mask in place of the secret; CRAM-MD5 is exempt from that
    // check.
    EXPECT_TRUE(t.handler.log.contains(QString(16, u'*')) || GetParam().mechanism == SmtpAuthMechanism::CramMd5);
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, SmtpConversationAuth,
    ::testing::Values(AuthCase{"Login",
                               SmtpAuthMechanism::Login,
                               {"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: dGlt", "S: 334 UGFzc3dvcmQ6",
                                "C: dGFuc3RhYWZ0YW5zdGFhZg==", "S: 235 ok"}},
                      AuthCase{"Plain", SmtpAuthMechanism::Plain, {"C: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm", "S: 235 ok"}},
                      AuthCase{"CramMd5",
                               SmtpAuthMechanism::CramMd5,
                               {"C: AUTH CRAM-MD5", "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
                                "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "S: 235 ok"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpConversation, CramMd5AnswerFollowsTheRfcExample)
{
    // The known challenge and password must give exactly this answer; the same strings serve in
    // the CramMd5 auth case.
    EXPECT_EQ(cramMd5Answer("tim", "tanstaaftanstaaf", "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
              "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    // A key longer than the 64-byte block is hashed first and still answers.
    const QString longKey(100, u'k');
    EXPECT_FALSE(cramMd5Answer("tim", longKey, "PDE+").isEmpty());
    // If the long key were only cut to 64 characters, the two answers would match; they must
    // differ.
    EXPECT_NE(cramMd5Answer("tim", longKey, "PDE+"), cramMd5Answer("tim", longKey.left(64), "PDE+"));
}

TEST(SmtpConversation, AuthenticationFailureIsFatal)
{
    RunSettings s = testSettings(true);
    s.authentication = Authentication::SmtpAuth;
    // PLAIN with a wrong password, over TLS, so the AUTH command is actually sent.
    s.smtpAuthMechanism = SmtpAuthMechanism::Plain;
    s.userName = QStringLiteral("tim");
    s.password = QStringLiteral("wrong");
    ConversationTable t(s, makeEntries(1), nullptr, TlsChoice::TlsV1);
    t.play({"-- connect", "S: 220 ready", "C: EHLO client.test", "S: 250 ok", "C: AUTH PLAIN AHRpbQB3cm9uZw==",
            "S: 535 no"});

    ASSERT_TRUE(t.finished());
    // The failure shows as a notice status, and the handler's retry total is the same value as in
    // the other fatal ends.
    EXPECT_TRUE(t.handler.hasStatus("Error - ESMTP authentication failed.", StatusKind::Notice));
    EXPECT_EQ(t.handler.totalRetries, 1000);
    EXPECT_EQ(t.handler.finishes, 1);
    EXPECT_FALSE(t.lines.contains(kMail));
    EXPECT_TRUE(t.handler.log.contains(" ~ Status: Fatal error, giving up!"));
    // The entry stays unsent (empty row), so a later run can still send it.
    EXPECT_EQ(t.handler.rows[0], "");
}

TEST(SmtpConversation, RefusedEhloFallsBackToHelo)
{
    RunSettings s = testSettings(true);
    s.authentication = Authentication::SmtpAuth;
    // A 500 to EHLO makes the client try HELO once, and the run goes on without AUTH.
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
    // The first 550 leads to a new EHLO and one more try; the account is PLAIN but there is no
    // TLS, so no AUTH is sent and the second 550 is final.
    script += {kMailLine,       "S: 250 ok", client(rcpt(0)),         "S: 550 relaying denied",
               "C: EHLO client.test", "S: 250 ok", kMailLine,        "S: 250 ok",
               client(rcpt(0)), "S: 550 relaying denied"};
    script += kQuit;
    ConversationTable t(withAccount(testSettings(true), SmtpAuthMechanism::Plain), makeEntries(1));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_TRUE(t.handler.log.contains("No TLS, sending without ESMTP authentication"));
    EXPECT_TRUE(t.handler.log.contains("Relaying denied error, giving up!"));
    // Joins every written line so that any AUTH command anywhere would be found.
    EXPECT_FALSE(t.lines.join('|').contains("AUTH"));
    EXPECT_EQ(t.handler.rows[0], "Failed");
}

// A server that offers STARTTLS gets it before the password; the dialogue
// starts again over TLS.
TEST(SmtpConversation, StartTlsComesBeforeThePassword)
{
    RunSettings s = withAccount(testSettings(true), SmtpAuthMechanism::Plain);
    s.authentication = Authentication::SmtpAuth;
    // Offers STARTTLS and AUTH PLAIN on a plain connection; the client must secure it first.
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
    // The upgrade happens on the same connection, with no reconnect.
    EXPECT_EQ(t.transport.connections, 1);
}

// A connection without a document writes its own plain message: 7-bit
// like the composer's, so no server has to take 8-bit data it was not told
// of. Text beyond ASCII goes as header words and quoted-printable, and so
// does an ASCII line too long for 7bit.
TEST(SmtpConversation, MessageWithoutDocumentIsSevenBit)
{
    // Each case sets the first name and the body, and gives the transfer encoding and a byte
    // snippet the body must contain.
    struct Case {
        const char* name;
        QString name1;
        QString body;
        QByteArray encoding;
        QByteArray bodyBytes;
    } cases[] = {
        {"beyond ASCII", QStringLiteral("Jörg"), QStringLiteral("Grüße\r\n"), "quoted-printable", "\r\n\r\nGr=C3=BC=C3=9Fe\r\n"},
        {"ASCII line over 998", QStringLiteral("Joe"), QString(1000, u'x'), "quoted-printable", "=\r\nxxxx"},
        {"ASCII", QStringLiteral("Joe"), QStringLiteral("Hi\r\n"), "7bit", "\r\n\r\nHi\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto message = std::make_shared<compose::MessageTexts>();
        // The subject always has non-ASCII text, so every case checks the encoded word in the
        // header.
        message->Subject = QStringLiteral("Grüße");
        message->Body = k.body;
        QStringList entries = makeEntries(1);
        // Only the first name changes; the rest of the entry stays as makeEntries wrote it.
        entries[0].replace(QStringLiteral("First0"), k.name1);
        ConversationTable t(testSettings(true), entries, message);
        QStringList script{"-- connect", "S: 220 ready", "C: HELO client.test", "S: 250 hi"};
        script += oneMessage(0);
        script += kQuit;
        t.play(script);

        ASSERT_EQ(t.messages.size(), 1);
        const QByteArray& m = t.messages[0];
        // No byte above 127 may appear anywhere in the message, headers included.
        EXPECT_FALSE(std::any_of(m.begin(), m.end(), [](char c) { return uchar(c) > 127; })) << m.toStdString();
        EXPECT_TRUE(m.contains("\r\nContent-Transfer-Encoding: " + k.encoding + "\r\n")) << m.toStdString();
        EXPECT_TRUE(m.contains(k.bodyBytes)) << m.toStdString();
        EXPECT_TRUE(m.contains("\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n")) << m.toStdString();
    }
}

// The report names the TLS a connection really used: the handshake's
// protocol, and whether STARTTLS began it. A handshake from the start must
// not greet before the server's 220.
TEST(SmtpConversation, EachHandshakeNotesWhatItNegotiated)
{
    struct Case {
        const char* name;
        TlsChoice tls;
        QStringList opening;
        // Expected protocol text and whether STARTTLS upgraded the connection; the default covers
        // the plain case.
        engine::NegotiatedTls expected;
    } cases[] = {
        {"plain", TlsChoice::Off, {"-- connect", "S: 220 ready", "C: HELO client.test", "S: 250 hi"}, {}},
        {"from the start", TlsChoice::TlsV1, {"-- connect", "-- secured", "S: 220 ready", "C: HELO client.test", "S: 250 hi"},
         {"TLS 1.2", false}},
        {"by STARTTLS", TlsChoice::Off,
         {"-- connect", "S: 220 ready", "C: HELO client.test", "S: 250 hi", kMailLine,
          "S: 530 5.7.0 Must issue a STARTTLS command first", "C: STARTTLS", "S: 220 go ahead", "-- secured",
          "C: HELO client.test", "S: 250 hi"},
         {"TLS 1.2", true}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ConversationTable t(testSettings(true), makeEntries(1), nullptr, k.tls);
        // The protocol name is taken from the transport, so the report shows what the handshake
        // gave, not what was asked for.
        t.transport.protocol = QStringLiteral("TLS 1.2");
        QStringList script = k.opening;
        script += oneMessage(0);
        script += kQuit;
        t.play(script);

        ASSERT_TRUE(t.finished());
        EXPECT_EQ(t.handler.rows[0], "Sent");
        EXPECT_EQ(t.conversation->negotiatedTls().protocol, k.expected.protocol);
        // upgraded is true only in the STARTTLS case; from-the-start TLS reports the protocol with
        // upgraded false.
        EXPECT_EQ(t.conversation->negotiatedTls().upgraded, k.expected.upgraded);
    }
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
        // A 530 to MAIL FROM makes the client ask for STARTTLS on the plain connection.
        script += {kMailLine, "S: 530 STARTTLS required", "C: STARTTLS", "S: " + k.answer};
        ConversationTable t(testSettings(true), makeEntries(1));
        t.play(script);

        ASSERT_TRUE(t.finished());
        EXPECT_TRUE(t.handler.log.contains(QString::fromLatin1(k.logged))) << t.handler.log.toStdString();
        // No handshake may begin after a bad answer, and the entry stays unsent.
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
    ConversationTable t(withAccount(testSettings(true), SmtpAuthMechanism::Plain), makeEntries(2));
    // Runs when an entry is locked, which is after greeting plainly, and sets the shared settings
    // as another connection's switch to SMTP AUTH would.
    t.handler.onLock = [&](int) {
        // What the other connection's switch leaves in the shared settings.
        t.settings->authentication = Authentication::SmtpAuth;
        t.settings->authIsFallback = true;
    };
    t.play(script);

    ASSERT_TRUE(t.finished());
    // The shared settings already say SMTP AUTH, yet this connection greeted without it, so its
    // relaying denial still counts as its first try.
    EXPECT_TRUE(t.handler.log.contains("Relaying denied error, let's try ESMTP authentication scheme"));
    // Entry 0 stays locked ("*") rather than failed; entry 1 is sent after the new EHLO.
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
        // withAccount gives the conversation a password, so each case also shows that password
        // never goes out in base64.
        ConversationTable t(withAccount(testSettings(true)), makeEntries(1));
        t.play(k.script);

        ASSERT_TRUE(t.finished());
        EXPECT_TRUE(t.handler.log.contains(QString::fromLatin1(k.logged))) << t.handler.log.toStdString();
        EXPECT_EQ(t.handler.totalRetries, 1000);
        EXPECT_FALSE(t.transport.written.contains(kPassword.toBase64()));
        EXPECT_NE(t.handler.rows[0], "Sent");
    }
}

// Servers that lie, or refuse before any recipient was tried, are left at
// once: no time-out, nothing more on the wire, and no recipient "Failed" or
// "Sent" (they stay for the resume). The log names what arrived.
TEST(SmtpConversation, AServerThatLiesOrRefusesBeforeAnyRecipientIsLeftAtOnce)
{
    EnvironmentScope fast(1.0);
    // Eight-byte chunks keep the message unfinished when the out-of-turn 250 arrives.
    fast.constants.Prefs_SMTPChunkSize = 8; // the message goes out in many pieces
    const QStringList toData = greetingHelo()
        + QStringList{kMailLine, "S: 250 ok", client(rcpt(0)), "S: 250 ok", "C: DATA", "S! 354 go", "C: <begun>"};
    const struct {
        const char* name;
        QStringList script;
        const char* logged;
        bool authenticating = false;
    } cases[] = {
        {"binary garbage for a greeting", {"-- connect", "S= %00%FF%FE%16%03%0D%0A"},
         "Not an SMTP reply: \\x00\\xff\\xfe\\x16\\x03"},
        {"binary garbage for the answer to HELO",
         {"-- connect", "S: 220 ready", "C: HELO client.test", "S= %80%81garbage%0D%0A"},
         "Not an SMTP reply: \\x80\\x81garbage"},
        {"a code of four digits", {"-- connect", "S: 220 ready", "C: HELO client.test", "S: 2500 ok"},
         "Not an SMTP reply: 2500 ok"},
        {"a reply nobody asked for", {"-- connect", "S: 220 ready\r\n250 ok"}, "Unexpected reply: 250 ok"},
        {"an unknown reply code", {"-- connect", "S: 220 ready", "C: HELO client.test", "S: 299 maybe"},
         "Unexpected reply: 299 maybe"},
        {"closed in the middle of a reply",
         {"-- connect", "S: 220 ready", "C: HELO client.test", "S: 250-hi", "S| 250 h", "-- closed"},
         "Connection closed in the middle of a reply"},
        {"250 while the message is still being written", toData + QStringList{"S: 250 ok"},
         "Unexpected reply before the end of the message: 250 ok"},
        {"the greeting refused", {"-- connect", "S: 554 no service here"}, "Refused before any recipient was named"},
        {"HELO refused", {"-- connect", "S: 220 ready", "C: HELO client.test", "S: 550 go away"},
         "Refused before any recipient was named"},
        {"EHLO refused", {"-- connect", "S: 220 ready", "C: EHLO client.test", "S: 554 go away"},
         "Refused before any recipient was named", true},
        {"EHLO and then HELO refused",
         {"-- connect", "S: 220 ready", "C: EHLO client.test", "S: 500 what", "C: HELO client.test", "S: 501 no"},
         "Refused before any recipient was named", true},
        {"the sender refused", greetingHelo() + QStringList{kMailLine, "S: 554 5.7.1 sender blocked"},
         "Refused before any recipient was named"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RunSettings s = testSettings(true);
        // The EHLO cases need SMTP AUTH on, since otherwise the client greets with HELO.
        if (k.authenticating)
            s.authentication = Authentication::SmtpAuth;
        ConversationTable t(s, makeEntries(2));
        // The table checks each client write against the script, so nothing beyond its last line
        // may be written.
        t.play(k.script); // also: nothing sent beyond the script

        ASSERT_TRUE(t.finished());
        EXPECT_TRUE(t.handler.log.contains(QString::fromLatin1(k.logged))) << t.handler.log.toStdString();
        EXPECT_FALSE(t.handler.log.contains("TIME-OUT"));
        EXPECT_EQ(t.handler.totalRetries, 1000);
        EXPECT_FALSE(t.handler.rows.contains("Sent"));
        EXPECT_FALSE(t.handler.rows.contains("Failed"));
        // The dot line that ends DATA must never appear, even where the message had begun.
        EXPECT_FALSE(t.transport.written.contains("\r\n.\r\n")) << "no message was completed";
        // Each case ends the connection once, without a reconnect.
        EXPECT_EQ(t.transport.connections, 1);
    }
}

// A refusal may come while the message is still written (a server that
// gives up on its size): the message is abandoned unfinished, its
// recipient fails, and the open transaction is reset for the next.
TEST(SmtpConversation, AMessageRefusedWhileWrittenFailsItsRecipient)
{
    EnvironmentScope fast(1.0);
    fast.constants.Prefs_SMTPChunkSize = 8;
    QStringList script = greetingHelo();
    // 552 arrives while the message is only partly written; the client stops, and RSET clears the
    // transaction.
    script += {kMailLine,   "S: 250 ok",        client(rcpt(0)), "S: 250 ok", "C: DATA", "S! 354 go",
               "C: <begun>", "S: 552 too big", "C: RSET",        "S: 250 ok"};
    script += oneMessage(1);
    script += kQuit;
    ConversationTable t(testSettings(true), makeEntries(2));
    t.play(script);

    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows, QStringList({"Failed", "Sent"}));
    // Only the second entry's message is captured as finished; the abandoned one is not counted.
    EXPECT_EQ(t.messages.size(), 1);
}

// A reply must be whole within the time-out counted from our command: a
// server that drips it a byte at a time times out like a silent one and
// is given up after the attempts, instead of keeping the run alive.
TEST(SmtpConversation, AServerThatDripsItsReplyTimesOut)
{
    // 500-fold scaling makes the 120 s time-out 240 ms, so six attempts take about 1.4 s, well
    // within the 5 s bound.
    EnvironmentScope fast(500.0); // the time-out takes 240 ms
    ConversationTable t(testSettings(true), makeEntries(1));
    // Drives the transport by hand instead of play(), so the test can feed the reply one byte per
    // 20 ms step.
    t.conversation->connectToServer();
    QElapsedTimer clock;
    clock.start();
    // "220-" starts a continued line and 1000 x's follow with no line end, so the greeting can
    // never be complete.
    const QByteArray greeting = "220-" + QByteArray(1000, 'x');
    qsizetype dripped = 0;
    while (!t.finished() && clock.elapsed() < 10000) {
        // A reconnect puts the transport back into Connecting; the loop completes the connection
        // and restarts the drip from byte 0.
        if (t.transport.state == FakeSmtpTransport::State::Connecting) {
            t.transport.state = FakeSmtpTransport::State::Connected;
            t.conversation->connected();
            dripped = 0;
        } else if (dripped < greeting.size()) {
            // One byte per pass: about twelve bytes reach the client in a 240 ms time-out, so the
            // time-out is counted from the start, not from the last byte.
            t.conversation->received(greeting.mid(dripped++, 1));
        }
        waitUntil([] { return false; }, 20);
    }

    ASSERT_TRUE(t.finished());
    EXPECT_LT(clock.elapsed(), 5000);
    // Six time-outs are logged, the last numbered 6, with the unscaled 120 s.
    EXPECT_TRUE(t.handler.log.contains("*** SMTP TIME-OUT 6 - 120 s\r"));
    EXPECT_EQ(t.transport.connections, 6);
    // Since no greeting was ever complete, not even HELO was written on any of the six
    // connections.
    EXPECT_EQ(t.transport.written, QByteArray());
    EXPECT_EQ(t.handler.rows[0], "");
}

// A transaction left open (its recipient refused, its DATA refused) is
// reset before the next MAIL FROM; one ended by the end of data is not.
TEST(SmtpConversation, ATransactionLeftOpenIsResetBeforeTheNext)
{
    const struct {
        const char* name;
        QStringList firstTransaction;
    } cases[] = {
        {"recipient refused", {kMailLine, "S: 250 ok", client(rcpt(0)), "S: 550 5.1.1 User unknown", "C: RSET"}},
        {"DATA refused",
         {kMailLine, "S: 250 ok", client(rcpt(0)), "S: 250 ok", "C: DATA", "S: 554 no", "C: RSET"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QStringList script = greetingHelo() + k.firstTransaction;
        // The server's answer to that RSET; the second entry's transaction follows it.
        script += "S: 250 reset";
        script += oneMessage(1);
        // The third transaction follows a completed message, so there must be no second RSET.
        script += oneMessage(2); // after an end of data: no RSET
        script += kQuit;
        ConversationTable t(testSettings(true), makeEntries(3));
        t.play(script);

        ASSERT_TRUE(t.finished());
        EXPECT_EQ(t.handler.rows, QStringList({"Failed", "Sent", "Sent"}));
        // Exactly one RSET across the whole conversation.
        EXPECT_EQ(t.lines.count("RSET"), 1);
        EXPECT_TRUE(t.handler.log.contains("> RSET\r"));
    }

    // A refused RSET leaves the dialogue with nothing to say.
    ConversationTable t(testSettings(true), makeEntries(2));
    // The RSET is refused with 502; the connection ends, entry 1 is never tried and its row stays
    // empty.
    t.play(greetingHelo()
           + QStringList{kMailLine, "S: 250 ok", client(rcpt(0)), "S: 550 unknown", "C: RSET", "S: 502 no"});
    ASSERT_TRUE(t.finished());
    EXPECT_EQ(t.handler.rows, QStringList({"Failed", ""}));
}

// PLAIN and LOGIN carry the password readable: they go only over TLS, or
// where the preferences allow it. CRAM-MD5 sends a digest and may go plain.
TEST(SmtpConversation, ThePasswordGoesInTheClearOnlyWhenAllowed)
{
    // The exact status and log text expected when sending the password in the clear is refused.
    const QString refusal = QStringLiteral(
        "Der Server bietet keine Verschlüsselung an; das Passwort wird nicht unverschlüsselt gesendet. Bitte die "
        "Verschlüsselung in den Einstellungen einschalten oder AllowPlaintextPassword=1 in den Einstellungen setzen.");
    // The server offers all three mechanisms but no STARTTLS, so only AllowPlaintextPassword or
    // TLS from the start decides.
    const QStringList greeting{"-- connect", "S: 220 ready", "C: EHLO client.test",
                               "S: 250-host\r\n250 AUTH LOGIN PLAIN CRAM-MD5"};
    const struct {
        const char* name;
        SmtpAuthMechanism mechanism;
        bool allowed;
        TlsChoice tls;
        QString authCommand; // "" when nothing may follow EHLO
    } cases[] = {
        {"LOGIN without TLS", SmtpAuthMechanism::Login, false, TlsChoice::Off, ""},
        {"PLAIN without TLS", SmtpAuthMechanism::Plain, false, TlsChoice::Off, ""},
        {"LOGIN allowed by the preferences", SmtpAuthMechanism::Login, true, TlsChoice::Off, "C: AUTH LOGIN"},
        {"PLAIN allowed by the preferences", SmtpAuthMechanism::Plain, true, TlsChoice::Off, "C: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
        {"PLAIN over TLS", SmtpAuthMechanism::Plain, false, TlsChoice::TlsV1, "C: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
        {"CRAM-MD5 without TLS", SmtpAuthMechanism::CramMd5, false, TlsChoice::Off, "C: AUTH CRAM-MD5"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        RunSettings s = withAccount(testSettings(true), k.mechanism);
        s.authentication = Authentication::SmtpAuth;
        s.AllowPlaintextPassword = k.allowed;
        ConversationTable t(s, makeEntries(1), nullptr, k.tls);
        // A case whose AUTH may go out ends its script right after that command, so the
        // conversation is still waiting when play returns.
        t.play(k.authCommand.isEmpty() ? greeting : greeting + QStringList{k.authCommand});

        // Refused: no AUTH at all went out, so no form of the password did.
        EXPECT_EQ(t.transport.written.contains("AUTH"), !k.authCommand.isEmpty());
        // Only a refusal finishes the run here; an allowed AUTH leaves it open, waiting for the
        // server's answer.
        EXPECT_EQ(t.finished(), k.authCommand.isEmpty());
        EXPECT_EQ(t.handler.hasStatus(refusal, StatusKind::Error), k.authCommand.isEmpty());
        EXPECT_EQ(t.handler.log.contains(QStringLiteral("*** ERROR ") + refusal), k.authCommand.isEmpty());
        // No case gets to send a message, so the row stays empty either way.
        EXPECT_EQ(t.handler.rows[0], "");
    }
}

// An address beyond ASCII goes out in UTF-8 to a server that offers
// SMTPUTF8 (EHLO asks), and never raw to one that does not.
TEST(SmtpConversation, AnAddressBeyondAsciiNeedsSmtpUtf8)
{
    QStringList entries = makeEntries(2);
    // The address has non-ASCII characters in both the local part and the name.
    entries[0] = QStringLiteral("Jürgen\tjürgen@example.test\t0\tKühn\tCo");
    // When the server offers SMTPUTF8, every MAIL FROM on that connection carries the parameter,
    // even for the ASCII entry.
    const QString mailUtf8 = kMailLine + QStringLiteral(" SMTPUTF8");
    const QStringList offered = QStringList{"-- connect", "S: 220 ready", "C: EHLO client.test",
                                            "S: 250-host\r\n250-SMTPUTF8\r\n250 8BITMIME", mailUtf8, "S: 250 ok",
                                            "C: RCPT TO:<jürgen@example.test>", "S: 250 ok", "C: DATA", "S: 354 go",
                                            "C: <data>", "S: 250 queued", mailUtf8, "S: 250 ok", client(rcpt(1)),
                                            "S: 250 ok", "C: DATA", "S: 354 go", "C: <data>", "S: 250 queued"}
        + kQuit;
    // Without SMTPUTF8 the first entry is skipped before MAIL FROM, so the only transaction is for
    // entry 1.
    const QStringList notOffered = QStringList{"-- connect", "S: 220 ready", "C: EHLO client.test", "S: 250 host",
                                               kMailLine, "S: 250 ok"}
        + QStringList{client(rcpt(1)), "S: 250 ok", "C: DATA", "S: 354 go", "C: <data>", "S: 250 queued"} + kQuit;
    {
        ConversationTable t(testSettings(true), entries);
        t.play(offered);
        ASSERT_TRUE(t.finished());
        EXPECT_EQ(t.handler.rows, QStringList({"Sent", "Sent"}));
    }
    {
        ConversationTable t(testSettings(true), entries);
        t.play(notOffered);
        ASSERT_TRUE(t.finished());
        EXPECT_EQ(t.handler.rows, QStringList({"Failed", "Sent"}));
        // No part of the non-ASCII address reaches the wire, not even its domain.
        EXPECT_FALSE(t.transport.written.contains("example.test"));
        EXPECT_TRUE(t.handler.log.contains(
            QStringLiteral(" ~ Status: Adresse nicht gesendet, sie enthält Zeichen außerhalb von ASCII, und der "
                           "Server bietet kein SMTPUTF8 an: jürgen@example.test\r")))
            << t.handler.log.toStdString();
    }
}
