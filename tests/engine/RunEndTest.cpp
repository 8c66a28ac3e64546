// How a run ends: the delivery report mailed and logged, cancel at its
// stages, and the unsent question resuming a run by itself.
#include "RefusingPort.h"
#include "RunFixtures.h"
#include "ScriptedSmtpServer.h"
#include "TestPki.h"
#include "TestSupport.h"
#include "compose/QuotedPrintable.h"
#include "engine/MailSender.h"
#include "platform/EngineEnvironment.h"
#include "storage/MailDocument.h"

#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace engine;
using namespace recipients;

namespace {
const SmtpStep kQuit{"QUIT", "221 bye\r\n"};

// The positions of `lines` in `log`, which must come in this order.
bool inOrder(const QString& log, const QStringList& lines)
{
    qsizetype at = 0;
    for (const QString& line : lines) {
        at = log.indexOf(line, at);
        if (at < 0) {
            ADD_FAILURE() << "missing or out of order: " << line.toStdString();
            return false;
        }
        at += line.size();
    }
    return true;
}
} // namespace

// A plain choice that the server upgraded by STARTTLS is no "SSL Off": the
// report names what the connection negotiated.
TEST(RunEnd, ReportNamesTheTlsTheServerNegotiated)
{
    TestPki pki;
    BRV_REQUIRE_TOOL(QSslSocket::supportsSsl() && pki.ok, "TLS support or the openssl tool");
    QList<SmtpStep> script = GreetingSteps();
    script += {{"MAIL FROM", "530 Must issue a STARTTLS command first\r\n"},
               {"STARTTLS", "220 go ahead\r\n"},
               {"HELO", "250 hi\r\n"}};
    script += AcceptedMessageSteps() + QList<SmtpStep>{kQuit};
    ScriptedSmtpServer server(script);
    server.enableTls(pki.certificate, pki.key, false);
    SmtpConnection::SetTrustedCAFile(pki.caFile);
    DocumentRun run;
    run.prefs = withoutReport();
    run.start(server.port(), 1);
    const bool ended = waitUntil([&] { return run.ended > 0; });
    SmtpConnection::SetTrustedCAFile(QString());

    ASSERT_TRUE(ended);
    EXPECT_TRUE(run.sender->Report_Body.contains(
        QStringLiteral("SMTP Server Adresse: 127.0.0.1 [Port: %1] STARTTLS (TLS 1.3)\r\n").arg(server.port())))
        << run.sender->Report_Body.toStdString();
}

TEST(RunEnd, ReportIsMailedToTheSenderAndLogged)
{
    QList<SmtpStep> script = GreetingSteps() + AcceptedMessageSteps() + AcceptedMessageSteps() + QList<SmtpStep>{kQuit};
    script += GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{kQuit}; // the report connection
    ScriptedSmtpServer server(script);
    DocumentRun run;
    run.prefs.deliveryNumber = 41;
    run.prefs.deliveryReportListsAll = 1;
    run.prepare(server.port(), 2);
    // "=" is allowed in an address; the detailed list must survive the
    // report's quoted-printable encoding.
    run.doc.recipientList.setCell(1, recipients::kAddress, QStringLiteral("r1=de@example.org"));
    run.sender->send(NormalRun, true);
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    EXPECT_EQ(run.prefs.deliveryNumber, 42);
    EXPECT_EQ(run.sender->DeliveryStatus, QStringLiteral("2/0/2"));
    ASSERT_EQ(server.messages.size(), 3);
    EXPECT_TRUE(server.lines.contains(QByteArray("RCPT TO:<anna@example.org>")));

    const QByteArray report = server.messages[2];
    EXPECT_TRUE(report.startsWith("Message-Id: <"));
    EXPECT_TRUE(report.contains("\r\nTo: Anna <anna@example.org>\r\n"));
    EXPECT_TRUE(report.contains("\r\nFrom: Brevora Mailer <anna@example.org>\r\n"));
    EXPECT_TRUE(report.contains("\r\nSubject: [Brevora Mailer Sendebericht #42] Rundbrief\r\n"));
    EXPECT_TRUE(report.contains("\r\nContent-type: text/plain; charset=\"ISO-8859-1\"\r\n"
                                "Content-transfer-encoding: quoted-printable\r\n\r\n"));
    const QByteArray body = QuotedPrintable::QuotedPrintableDecode(report.mid(report.indexOf("\r\n\r\n") + 4));
    EXPECT_TRUE(body.contains("           Gesendet: 2\r\n"));
    EXPECT_TRUE(body.contains("     Sent OK: r0@example.org\r\n     Sent OK: r1=de@example.org\r\n")) << body.constData();
    EXPECT_TRUE(report.endsWith("error(s) detected.\r\n\r\n.\r\n") || report.endsWith("     > No error detected\r\n\r\n.\r\n"));

    EXPECT_TRUE(inOrder(run.doc.logText, {" ~ Status: [-]\r", " ~ Status: Closing all streams\r",
                                         " ~ Status: Creating report...\r", " ~ Status: Sending report...\r",
                                         "--> Connecting socket [1] with 1 entries", " ~ Status: [-]\r",
                                         " ~ Status: Finishing...\r", "\rBrevora Mailer Sendebericht [#42]",
                                         " ~ Status: Finished.\r"}));
    EXPECT_FALSE(run.sender->isSending());
    EXPECT_EQ(run.sender->Report_Stage, 2);
}

// The report's header lines keep to 998 octets (a sender name may have
// 2,000 characters) and carry the sender's domain in its IDNA form.
TEST(RunEnd, ReportHeadersKeepTheLineLimit)
{
    QList<SmtpStep> script = GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{kQuit};
    script += GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{kQuit};
    ScriptedSmtpServer server(script);
    DocumentRun run;
    run.prepare(server.port(), 1);
    run.doc.senderName = QStringLiteral("Anna ").repeated(399) + QStringLiteral("Berg");
    run.doc.senderAddress = QStringLiteral("anna@bücher.example");
    run.sender->send(NormalRun, true);
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    ASSERT_EQ(server.messages.size(), 2);
    EXPECT_TRUE(server.lines.contains(QByteArray("RCPT TO:<anna@xn--bcher-kva.example>")));
    const QByteArray report = server.messages[1];
    for (const QByteArray& line : report.split('\n'))
        EXPECT_LE(line.size(), 999) << line.left(80).constData(); // 998 and the CR
    EXPECT_TRUE(report.contains("\r\nFrom: Brevora Mailer <anna@xn--bcher-kva.example>\r\n"));
    EXPECT_TRUE(report.contains(" Berg <anna@xn--bcher-kva.example>\r\n")) << report.left(2500).constData();
}

TEST(RunEnd, TheDeliveryNumberCountsOnFromRunsOfAnotherProcess)
{
    ScriptedSmtpServer server(GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{kQuit});
    QTemporaryDir dir;
    DocumentRun run;
    run.prefs.mailDeliveryReport = 0;
    run.prefs.FilePath = dir.filePath(QStringLiteral("Preferences"));
    run.prefs.deliveryNumber = 41;
    Preferences other; // the other process finished runs up to 60 meanwhile
    other.FilePath = run.prefs.FilePath;
    other.deliveryNumber = 60;
    ASSERT_TRUE(other.save());
    run.prepare(server.port(), 1);
    run.doc.subject = QStringLiteral("Rundbrief Nr. [Versandnummer]");
    run.sender->send(NormalRun, true);
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
    ASSERT_EQ(server.messages.size(), 1);
    EXPECT_TRUE(server.messages[0].contains("\r\nSubject: Rundbrief Nr. 61\r\n"));
    EXPECT_EQ(run.prefs.deliveryNumber, 61);
    other.load();
    EXPECT_EQ(other.deliveryNumber, 61);
}

TEST(RunEnd, CancelEndsTheRunAtEveryStage)
{
    EnvironmentScope fast(1000.0);
    struct Case {
        const char* what;
        QList<SmtpStep> script;
        int recipients;
        int connections; // connections the server sees in all
        const char* reportSays; // the report logged at the end
        int bulkNum = 0;
        int interval = 0;
        bool reports = true;
    };
    QList<SmtpStep> firstGroup = GreetingSteps();
    for (int i = 0; i < 5; ++i)
        firstGroup += AcceptedMessageSteps();
    firstGroup += kQuit;
    const Case cases[] = {
        {"while connecting", {{"<connect>", "", SmtpStep::Silent}}, 2, 1, "(Durch den Benutzer abgebrochen)"},
        {"in DATA", GreetingSteps() + QList<SmtpStep>{{"MAIL FROM", "250 ok\r\n"}, {"RCPT TO", "250 ok\r\n"}, {"DATA", "", SmtpStep::Silent}}, 2, 1, "(Durch den Benutzer abgebrochen)"},
        {"while the report is mailed",
         GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{kQuit} + GreetingSteps()
             + QList<SmtpStep>{{"MAIL FROM", "250 ok\r\n"}, {"RCPT TO", "250 ok\r\n"}, {"DATA", "", SmtpStep::Silent}},
         1, 2, "Wiederholungen: 0/6"}, // composed before the cancel
        {"pausing between groups", firstGroup, 6, 1, "1 nicht gesendet\u00A0[Verbindung durch den Benutzer abgebrochen]", 1, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSmtpServer server(c.script);
        DocumentRun run;
        run.prefs.mailDeliveryReport = c.reports ? 1 : 0;
        run.doc.groupSizeItem = c.bulkNum;
        run.doc.groupPauseItem = c.interval;
        run.start(server.port(), c.recipients);
        // Cancel is pressed when the server has reached the silent step.
        ASSERT_TRUE(waitUntil([&] { return server.scriptDone(); }));
        run.sender->cancel();
        ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
        EXPECT_EQ(run.sender->Report_Stage, 2);
        EXPECT_FALSE(run.sender->isSending());
        waitUntil([] { return false; }, 400); // several time-outs: nothing reconnects
        EXPECT_EQ(server.connections, c.connections) << run.doc.logText.toStdString();
        EXPECT_FALSE(run.doc.logText.contains(QStringLiteral("TIME-OUT")));
        // This run's figures are logged, not an earlier report's.
        EXPECT_TRUE(inOrder(run.doc.logText, {" ~ Status: Canceling process...\r", " ~ Status: Finishing...\r",
                                             c.reportSays, " ~ Status: Finished.\r"}));
        EXPECT_EQ(run.doc.statusMessage, QStringLiteral("Vorgang vom Benutzer abgebrochen!"));
    }
}

TEST(RunEnd, UnsentRecipientsAreResumedAfterTheCountdown)
{
    // The connection drops after the first message and never comes back in
    // this run; the resumed run sends the second recipient.
    EnvironmentScope fast(1000.0);
    fast.constants.Prefs_SMTPRetries = 1;
    ScriptedSmtpServer server(DropThenResumeSteps());
    DocumentRun run;
    run.prefs = withoutReport();
    QStringList counter;
    bool autoResume = false;
    run.prepareQuestion = [&](ResumeQuestion* q) {
        autoResume = q->CK_AutoResume;
        QObject::connect(q, &ResumeQuestion::counterChanged, [&counter, q] { counter << q->ST_Counter; });
    };
    run.start(server.port(), 2);
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }, 20000));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    EXPECT_TRUE(autoResume);
    EXPECT_EQ(counter.first(), QStringLiteral("00:00:14"));
    EXPECT_EQ(counter.last(), QStringLiteral("00:00:00"));
    EXPECT_EQ(run.ended, 1) << "a resumed run ends once";
    EXPECT_EQ(run.sender->SendRetries, 1);
    EXPECT_EQ(server.messages.size(), 2);
    EXPECT_EQ(run.doc.recipientList.status(0), kStatusSent);
    EXPECT_EQ(run.doc.recipientList.status(1), kStatusSent);
    EXPECT_EQ(run.prefs.resumeDelay, QStringLiteral("0:0:15"));
}

// The countdown's fields come from the settings file and the keyboard: a
// number far out of range waits long, it does not wrap to "at once".
TEST(RunEnd, AnOutOfRangeDelayWaitsInsteadOfWrapping)
{
    Preferences prefs;
    engine::ResumeQuestion question(prefs, true);
    question.ED_DelayHours = QStringLiteral("1e300");
    question.ED_DelayMinutes = QStringLiteral("-5e300");
    question.ED_DelaySeconds = QStringLiteral("0");
    question.ResetTimer();
    EXPECT_EQ(question.mDelay, 2'000'000'000LL * 3600 - 2'000'000'000LL * 60);
}

TEST(RunEnd, AutomaticResumeStopsAtItsLimit)
{
    // A refused password is fatal: the run counts 1000 retries and the
    // question opens without its countdown.
    EnvironmentScope fast(1000.0);
    ScriptedSmtpServer server({{"<connect>", "521 go away\r\n"}, {"QUIT", "221 bye\r\n"}});
    DocumentRun run;
    run.prefs = withoutReport();
    bool asked = false;
    run.prepareQuestion = [&](ResumeQuestion* q) {
        asked = true;
        EXPECT_FALSE(q->CK_AutoResume);
        EXPECT_FALSE(q->ST_CounterVisible);
        // The run is over but the question holds the document: Send waits.
        EXPECT_EQ(run.sender->runState(), RunState::Asking);
        EXPECT_FALSE(run.sender->isSending());
        EXPECT_EQ(run.sender->PushSendCancel(), QStringLiteral("Senden"));
        run.sender->send(NormalRun, true);
        EXPECT_EQ(run.sender->runState(), RunState::Asking);
        q->cancel();
    };
    run.start(server.port(), 1);
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
    EXPECT_TRUE(asked);
    EXPECT_EQ(run.sender->runState(), RunState::Idle);
    EXPECT_EQ(run.prefs.resumeOnConnectionDrop, 1) << "the user's choice stays";
    EXPECT_EQ(server.connections, 1);
}

TEST(RunEnd, FailedFigureCountsRecipientsNotRefusals)
{
    // A refused greeting fails no entry, none having been tried: the
    // connection ends at once and its recipients count as unsent. Only a
    // recipient the server refused counts as failed.
    EnvironmentScope fast(1000.0);
    const QList<SmtpStep> refused{{"<connect>", "220 hi\r\n"}, {"HELO", "554 not now\r\n"}};
    const QList<SmtpStep> firstRecipientRefused = GreetingSteps()
        + QList<SmtpStep>{{"MAIL FROM", "250 ok\r\n"}, {"RCPT TO", "550 5.1.1 unknown\r\n"}, {"RSET", "250 ok\r\n"}}
        + AcceptedMessageSteps() + QList<SmtpStep>{kQuit};
    struct Case {
        const char* what;
        QList<SmtpStep> script;
        int recipients;
        QString status;
        bool asked;
        QString firstRow;
        int unsent; // as the report says
        QString statusLine; // at the end: never the success after a failure
    };
    const Case cases[] = {
        {"refused at the greeting", refused, 5, "0/0/5", true, QString(), 5, QString()},
        {"the first recipient refused", firstRecipientRefused, 2, "1/1/2", false, kStatusFailed, 0,
            QStringLiteral("1 von 2 Nachrichten gesendet, 1 fehlerhaft.")},
        {"everyone accepted", GreetingSteps() + AcceptedMessageSteps() + AcceptedMessageSteps() + QList<SmtpStep>{kQuit},
            2, "2/0/2", false, kStatusSent, 0, kMailSentStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSmtpServer server(c.script);
        DocumentRun run;
        run.prefs = withoutReport();
        bool asked = false;
        run.prepareQuestion = [&](ResumeQuestion* q) {
            asked = true;
            q->cancel();
        };
        run.start(server.port(), c.recipients);
        ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
        EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
        EXPECT_EQ(run.sender->DeliveryStatus, c.status);
        EXPECT_EQ(run.sender->Report_ErrorCount(), c.status.section(u'/', 1, 1).toInt());
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(run.doc.recipientList.status(0), c.firstRow);
        if (c.unsent > 0)
            EXPECT_TRUE(run.sender->Report_Body.contains(
                QStringLiteral("Jedoch: %1 nicht gesendet\u00A0[Verbindung durch den Server abgebrochen]").arg(c.unsent)));
        else
            EXPECT_FALSE(run.sender->Report_Body.contains(QStringLiteral("nicht gesendet")));
        if (c.statusLine.isEmpty())
            EXPECT_NE(run.doc.statusMessage, kMailSentStatus);
        else
            EXPECT_EQ(run.doc.statusMessage, c.statusLine);
    }
}

TEST(RunEnd, StatusLineNeverReadsAsSuccessWhenSomethingWasLeft)
{
    // The figures replace the success a connection left behind; a
    // connection's own error stays when nothing failed.
    const QString error = QStringLiteral("Fehler - 554 not now");
    struct Case {
        int sent, failed, total;
        QString shown, text;
        StatusKind kind;
    };
    const Case cases[] = {
        {3, 0, 3, error, kMailSentStatus, StatusKind::Normal},
        {2, 1, 3, kMailSentStatus, QStringLiteral("2 von 3 Nachrichten gesendet, 1 fehlerhaft."), StatusKind::Warning},
        {2, 0, 3, kMailSentStatus, QStringLiteral("2 von 3 Nachrichten gesendet, 0 fehlerhaft."), StatusKind::Warning},
        {0, 0, 3, error, QString(), StatusKind::Normal},
        {0, 2, 3, error, QStringLiteral("0 von 3 Nachrichten gesendet, 2 fehlerhaft."), StatusKind::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2/%3").arg(c.sent).arg(c.failed).arg(c.total).toStdString());
        const StatusLine line = RunEndStatus(c.sent, c.failed, c.total, c.shown);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.kind, c.kind);
    }
}

TEST(RunEnd, AnAcceptedTestMessageIsReportedAsSent)
{
    ScriptedSmtpServer server(GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{kQuit});
    DocumentRun run;
    run.prefs = withoutReport();
    run.doc.testMode = true;
    run.start(server.port(), 2, TestRun);
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    EXPECT_TRUE(run.sender->TestMessageAccepted);
    EXPECT_EQ(run.sender->DeliveryStatus, QStringLiteral("1/0/1"));
    EXPECT_TRUE(run.sender->Report_Body.contains(QStringLiteral("An insgesamt: Test-Mail")));
    EXPECT_FALSE(run.sender->Report_Body.contains(QStringLiteral("nicht gesendet")));
    EXPECT_EQ(run.doc.statusMessage, kMailSentStatus);
}

// A server that refuses connections ends each connection at once; the run
// ends when the last of them has, with every recipient unsent, instead of
// waiting out five time-outs per connection.
TEST(RunEnd, ARefusedServerEndsTheRunAtOnceWithEveryoneUnsent)
{
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    DocumentRun run;
    run.prefs = withoutReport();
    run.prepareQuestion = [](ResumeQuestion* q) { q->cancel(); };
    run.prepare(refusing.port(), 4);
    run.doc.connections = 1; // "2"
    run.sender->send(NormalRun, true);

    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }, 5000)) << run.doc.logText.toStdString();
    EXPECT_EQ(run.sender->DeliveryStatus, QStringLiteral("0/0/4"));
    EXPECT_EQ(run.doc.logText.count(QStringLiteral("*** SMTP ERROR -3260 - Connection refused (!!).\r")), 2)
        << run.doc.logText.toStdString();
    EXPECT_FALSE(run.doc.logText.contains(QStringLiteral("TIME-OUT")));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(run.doc.recipientList.status(row), QString()) << row;
}

// Closing the window in the middle of a run mails no report, but the log
// still ends with this run's figures, not with an earlier run's report.
TEST(RunEnd, AnAbandonedRunLogsItsOwnReport)
{
    EnvironmentScope fast(1000.0);
    ScriptedSmtpServer server(AcceptThenStallSteps(1));
    DocumentRun run;
    run.prepare(server.port(), 2);
    run.sender->Report_Body = QStringLiteral("ALTER BERICHT\r\n");
    run.sender->send(NormalRun, true);
    ASSERT_TRUE(waitUntil([&] { return run.doc.recipientList.status(0) == kStatusSent; }));
    run.sender->abandon();
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
    EXPECT_FALSE(run.doc.logText.contains(QStringLiteral("ALTER BERICHT")));
    EXPECT_TRUE(run.doc.logText.contains(QStringLiteral("           Gesendet: 1\r"))) << run.doc.logText.toStdString();
    EXPECT_EQ(server.messages.size(), 1) << "no report is mailed";
}

// A recipient whose name the document's set cannot hold gets the message in
// UTF-8, and the connection log says so; nobody gets "?" for a letter.
TEST(RunEnd, AMessageOutsideTheSetGoesInUtf8AndIsLogged)
{
    ScriptedSmtpServer server(GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{kQuit});
    DocumentRun run;
    run.prefs.mailDeliveryReport = 0;
    run.prepare(server.port(), 1);
    run.doc.characterSet = 0; // ISO-8859-1
    run.doc.body = QStringLiteral("Hallo [Vorname]");
    run.doc.recipientList.setCell(0, recipients::kFirstName, QStringLiteral("Γιώργος"));
    run.sender->send(NormalRun, true);
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
    ASSERT_EQ(server.messages.size(), 1);
    EXPECT_TRUE(server.messages[0].contains("; charset=\"UTF-8\"; format=flowed\r\n")) << server.messages[0].constData();
    EXPECT_FALSE(server.messages[0].contains('?' + QByteArray("?????")));
    EXPECT_TRUE(run.doc.logText.contains(
        QStringLiteral(" ~ Status: Message to r0@example.org written in UTF-8 (characters outside ISO-8859-1)\r")))
        << run.doc.logText.toStdString();
}
