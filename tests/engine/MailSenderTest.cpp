// Whole runs of a document against a scripted server: start, marking,
// finish, cancel, and runs that never open a connection.
#include "ScriptedSmtpServer.h"
#include "TestSupport.h"
#include "engine/MailSender.h"
#include "platform/EngineEnvironment.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "RunFixtures.h"
#include "recipients/RowStatuses.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace engine;
using namespace recipients;

namespace {
// Sends the document's run and waits until it has ended.
bool runToItsEnd(MailSender& sender)
{
    int ended = 0;
    QObject scope; // the count lives only as long as this wait
    QObject::connect(&sender, &MailSender::runEnded, &scope, [&] { ++ended; });
    sender.send(NormalRun, true);
    return waitUntil([&] { return ended > 0; });
}
} // namespace

TEST(MailSender, RunMarksEveryRecipientAndEndsCleanly)
{
    QList<SmtpStep> script = GreetingSteps();
    script += AcceptedMessageSteps();
    script += AcceptedMessageSteps();
    script += {{"QUIT", "221 bye\r\n"}};
    ScriptedSmtpServer server(script);
    MailDocument doc;
    fillSendableDocument(doc, server.port(), 2);
    doc.displayName = QStringLiteral("Rundbrief");
    Preferences prefs = withoutReport();
        MailSender sender(doc, prefs);
    int ended = 0;
    QObject::connect(&sender, &MailSender::runEnded, [&] { ++ended; });
    const int before = MailSender::Status_MailSentSinceLaunch;
    doc.unsavedChanges = false; // as just opened

    sender.send(NormalRun, true);
    EXPECT_EQ(sender.runState(), RunState::Sending);
    EXPECT_TRUE(sender.isSending());
    sender.send(NormalRun, true); // a second Send while the run is on is refused
    ASSERT_TRUE(waitUntil([&] { return ended > 0; }));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(doc.recipientList.status(0), kStatusSent);
    EXPECT_EQ(doc.recipientList.picture(1), RowPicture::IconSent);
    EXPECT_TRUE(doc.unsavedChanges) << "closing asks to save the new statuses";
    EXPECT_EQ(sender.SMTP_TotalMailSent, 2);
    EXPECT_EQ(MailSender::Status_MailSentSinceLaunch - before, 2);
    EXPECT_EQ(sender.SMTP_ProgressBarValue, 100);
    EXPECT_EQ(doc.displayName, QStringLiteral("Rundbrief"));
    EXPECT_EQ(doc.runProgress, QStringLiteral("2/2"));
    EXPECT_EQ(sender.runState(), RunState::Idle);
    EXPECT_EQ(sender.PushSendCancel(), QStringLiteral("Senden"));
    EXPECT_TRUE(sender.isDeliveriesDone);
    const QString log = doc.logText;
    EXPECT_TRUE(log.contains(QStringLiteral("--> Connecting socket [1] with 2 entries to 127.0.0.1:%1 Port:%1\r").arg(server.port())));
    EXPECT_TRUE(log.contains(QStringLiteral(" ~ Status: [-]\r")));
    EXPECT_TRUE(log.endsWith(QStringLiteral(" ~ Status: Finished.\r")));
}

// A stored address that cannot be sent never reaches the server: the log
// names it, its row stays unsent, and the run reaches everyone else. The
// log and the report count it with the checked rows that have no address.
TEST(MailSender, AnAddressThatCannotBeSentIsSkippedAndLogged)
{
    ScriptedSmtpServer server(GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{{"QUIT", "221 bye\r\n"}});
    MailDocument doc;
    fillSendableDocument(doc, server.port(), 4);
    doc.recipientList.setCell(0, kAddress, QStringLiteral("a@b.example SIZE=1"));
    doc.recipientList.setCell(2, kAddress, QString());
    doc.recipientList.setCell(3, kAddress, QString());
    doc.recipientList.setChecked(3, false); // not meant to be reached
    Preferences prefs = withoutReport();
    MailSender sender(doc, prefs);
    ASSERT_TRUE(runToItsEnd(sender));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    EXPECT_EQ(sender.InvalidAddressCount, 1);
    EXPECT_EQ(sender.totalEntries, 1);
    EXPECT_TRUE(doc.logText.contains(QStringLiteral(" ~ Status: Ungültige Adresse übersprungen: a@b.example SIZE=1 [1]")))
        << doc.logText.toStdString();
    EXPECT_EQ(sender.SkippedAddressCount, 2);
    EXPECT_TRUE(doc.logText.contains(
        QStringLiteral(" ~ Status: 2 Empfänger ohne gültige Adresse übersprungen (leer oder ungültig)\r")));
    EXPECT_TRUE(sender.Report_Body.contains(QStringLiteral("       Übersprungen: 2 (leere oder ungültige Adresse)\r\n")))
        << sender.Report_Body.toStdString();
    EXPECT_EQ(doc.recipientList.status(0), QString());
    EXPECT_EQ(doc.recipientList.status(1), kStatusSent);
    EXPECT_TRUE(server.lines.contains("RCPT TO:<r1@example.org>"));
    EXPECT_EQ(server.messages.size(), 1);
}

// Domains beyond ASCII go to the server and into the headers in their IDNA
// form; the local part stays as it is, and a domain without an IDNA form
// is skipped like every other address that cannot be sent.
TEST(MailSender, DomainsGoOutInTheirIdnaForm)
{
    ScriptedSmtpServer server(GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{{"QUIT", "221 bye\r\n"}});
    MailDocument doc;
    fillSendableDocument(doc, server.port(), 2);
    doc.senderAddress = QStringLiteral("anna@bücher.example");
    doc.body = QStringLiteral("Hallo [E-Mail Adresse]");
    doc.replyTo = QStringLiteral("antwort@Bücher.example");
    doc.returnReceipt = true;
    doc.recipientList.setCell(0, kAddress, QStringLiteral("eva@münchen.example"));
    doc.recipientList.setCell(1, kAddress, QStringLiteral("max@m\u0378nchen.example"));
    Preferences prefs = withoutReport();
    MailSender sender(doc, prefs);
    ASSERT_TRUE(runToItsEnd(sender));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    EXPECT_TRUE(server.lines.contains("MAIL FROM:<anna@xn--bcher-kva.example>")) << server.lines.join('|').constData();
    EXPECT_TRUE(server.lines.contains("RCPT TO:<eva@xn--mnchen-3ya.example>")) << server.lines.join('|').constData();
    ASSERT_EQ(server.messages.size(), 1);
    const QByteArray& m = server.messages[0];
    EXPECT_TRUE(m.contains("\r\nFrom: Anna <anna@xn--bcher-kva.example>\r\n")) << m.constData();
    EXPECT_TRUE(m.contains("\r\nTo: <eva@xn--mnchen-3ya.example>\r\n")) << m.constData();
    EXPECT_TRUE(m.contains("\r\nReply-To: antwort@xn--bcher-kva.example\r\n")) << m.constData();
    EXPECT_TRUE(m.contains("\r\nDisposition-Notification-To: <anna@xn--bcher-kva.example>\r\n")) << m.constData();
    // The letter itself names the address as the reader knows it.
    EXPECT_TRUE(m.contains("Hallo eva@m=FCnchen=2Eexample")) << m.constData();
    EXPECT_EQ(doc.recipientList.status(0), kStatusSent);
    EXPECT_EQ(doc.recipientList.status(1), QString());
    EXPECT_EQ(sender.InvalidAddressCount, 1);
}

TEST(MailSender, CancelStopsEveryConnectionForGood)
{
    // The server never greets: the connection would time out and reconnect.
    ScriptedSmtpServer server({{"<connect>", "", SmtpStep::Silent}});
    EnvironmentScope fast(1000.0);
    MailDocument doc;
    fillSendableDocument(doc, server.port(), 3);
    Preferences prefs = withoutReport();
        MailSender sender(doc, prefs);
    bool ended = false;
    QObject::connect(&sender, &MailSender::runEnded, [&] { ended = true; });
    sender.send(NormalRun, true);
    ASSERT_TRUE(waitUntil([&] { return server.connections == 1; }));
    sender.cancel();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(doc.statusMessage, QStringLiteral("Vorgang vom Benutzer abgebrochen!"));
    EXPECT_EQ(sender.Report_Stage, 2);
    // Several time-out periods later nothing has reconnected.
    waitUntil([] { return false; }, 600);
    EXPECT_EQ(server.connections, 1);
    EXPECT_TRUE(doc.logText.contains(QStringLiteral(" ~ Status: Canceling process...\r")));
    EXPECT_FALSE(doc.logText.contains(QStringLiteral("TIME-OUT")));
}

TEST(MailSender, RunsWithoutConnectionsEnd)
{
    // Nothing eligible and no document check (a resumed run): it ends at once.
    MailDocument doc;
    fillSendableDocument(doc, 9, 1);
    doc.recipientList.setStatus(0, kStatusSent, RowPicture::IconSent);
    Preferences prefs = withoutReport();
        MailSender sender(doc, prefs);
    bool ended = false;
    QObject::connect(&sender, &MailSender::runEnded, [&] { ended = true; });
    sender.send(NormalRun, false);
    ASSERT_TRUE(waitUntil([&] { return ended; }, 3000));
    EXPECT_FALSE(sender.isSending());
    EXPECT_FALSE(sender.RunFailedToStart);

    // A failed document check ends the run before any connection.
    MailDocument bad;
    fillSendableDocument(bad, 9, 1);
    bad.subject.clear();
    Preferences refusedPrefs = withoutReport();
    MailSender refused(bad, refusedPrefs);
    bool refusedEnded = false;
    QObject::connect(&refused, &MailSender::runEnded, [&] { refusedEnded = true; });
    refused.send(NormalRun, true);
    EXPECT_TRUE(refusedEnded);
    EXPECT_TRUE(refused.RunFailedToStart);
    EXPECT_TRUE(bad.logText.endsWith(QStringLiteral(" ~ Status: Error in document.\r")));
    EXPECT_FALSE(refused.isSending());
}

TEST(MailSender, ChunkSizeNeverChangesTheMessage)
{
    QList<QByteArray> received;
    for (const int chunk : {1, 7, 65536}) {
        EnvironmentScope env(0.0);
        env.constants.Prefs_SMTPChunkSize = chunk;
        QList<SmtpStep> script = GreetingSteps();
        script += AcceptedMessageSteps();
        script += {{"QUIT", "221 bye\r\n"}};
        ScriptedSmtpServer server(script);
        MailDocument doc;
        fillSendableDocument(doc, server.port(), 1);
        doc.subject = QStringLiteral("Grüße an [Vorname]");
        doc.body = QStringLiteral("Zeile eins\r.Punkt\r\rÄrger über Öl: 100 %\r") + QStringList(8, QString(60, u'x')).join(u'\r');
        doc.recipientList.setCell(0, kFirstName, QStringLiteral("Zoë"));
        Preferences prefs = withoutReport();
        MailSender sender(doc, prefs);
        bool ended = false;
        QObject::connect(&sender, &MailSender::runEnded, [&] { ended = true; });
        sender.send(NormalRun, true);
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        ASSERT_EQ(server.messages.size(), 1) << chunk;
        QByteArray m = server.messages[0];
        const qsizetype id = m.indexOf("Message-Id: ");
        m.remove(id, m.indexOf("\r\n", id) - id); // its letters are random
        received << m;
    }
    EXPECT_EQ(received[0], received[1]);
    EXPECT_EQ(received[0], received[2]);
    EXPECT_TRUE(received[0].contains("Subject: =?ISO-8859-1?Q?Gr=FC=DFe_an_Zo=EB?=\r\n"));
    EXPECT_TRUE(received[0].endsWith("\r\n\r\n.\r\n"));
}

TEST(MailSender, FailedPopLogInEndsTheRun)
{
    // Without a log-in no SMTP connection opens: the run must end by itself.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ScriptedSmtpServer silent({{"<connect>", "", SmtpStep::Silent}});
    EnvironmentScope fast(1000.0);
    struct Case {
        quint16 port;
        QString status, logged;
    };
    for (const Case& c : {Case{closedPort, "Fehler - -3260", "[POP3 ERROR] -3260 - Connection refused (!!).\r"},
                          Case{silent.port(), "Fehler - -3259", "[POP3 ERROR] -3259 - Connection timed out (!!).\r"}}) {
        SCOPED_TRACE(c.status.toStdString());
        MailDocument doc;
        fillSendableDocument(doc, 9, 1);
        usePopLogIn(doc, c.port);
        Preferences prefs = withoutReport();
        MailSender sender(doc, prefs);
        bool ended = false;
        QObject::connect(&sender, &MailSender::runEnded, [&] { ended = true; });
        sender.send(NormalRun, true);
        ASSERT_TRUE(waitUntil([&] { return ended; }, 5000));
        EXPECT_EQ(doc.statusMessage, c.status);
        EXPECT_TRUE(doc.logText.contains(QStringLiteral("--> Connecting socket with 127.0.0.1:%1\r").arg(c.port)));
        EXPECT_TRUE(doc.logText.endsWith(c.logged)) << doc.logText.toStdString();
        EXPECT_FALSE(sender.isSending());
        EXPECT_TRUE(sender.isDeliveriesDone);
        EXPECT_TRUE(sender.RunFailedToStart);
        EXPECT_FALSE(sender.POP_Connected);
    }
}

TEST(MailSender, RefusedSenderNeverSendsADeliveredRecipientAgain)
{
    // Account and password for POP, no SMTP AUTH, a plain connection: a
    // refused MAIL FROM after recipient r0 was delivered tries again without
    // the password (it goes to the SMTP server only over TLS), and the
    // second refusal ends the connection: r1 was never tried, so it is left
    // unsent for the resume, not failed.
    EnvironmentScope fast(100.0);
    const SmtpStep quotaExceeded{"MAIL FROM", "550 5.4.5 sending quota exceeded\r\n"};
    QList<SmtpStep> script = GreetingSteps();
    script += AcceptedMessageSteps();
    script += {quotaExceeded, {"EHLO", "250 ok\r\n"}, quotaExceeded};
    ScriptedSmtpServer server(script);
    DocumentRun run;
    run.prefs = withoutReport();
    run.doc.userName = QStringLiteral("tim");
    run.doc.setPassword(QStringLiteral("secret"), false);
    run.doc.smtpAuthMechanism = SmtpAuthMechanism::Plain; // PLAIN
    run.prepareQuestion = [](ResumeQuestion* q) { q->cancel(); };
    run.start(server.port(), 2);
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }, 20000));
    EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
    EXPECT_EQ(server.lines.count("RCPT TO:<r0@example.org>"), 1);
    EXPECT_FALSE(server.lines.join('|').contains("AUTH"));
    EXPECT_EQ(server.messages.size(), 1);
    const RecipientList& rows = run.doc.recipientList;
    EXPECT_TRUE(server.scriptDone());
    EXPECT_EQ(QStringList({rows.status(0), rows.status(1)}), QStringList({kStatusSent, QString()}));
    EXPECT_EQ(run.sender->SMTP_TotalMailSent, 1);

    // A delivered row is neither locked nor failed by a late report.
    const int errors = run.sender->Report_ErrorCount();
    run.sender->lockRecipient(0);
    run.sender->recipientFailed(0);
    EXPECT_EQ(rows.status(0), kStatusSent);
    EXPECT_EQ(rows.picture(0), RowPicture::IconSent);
    EXPECT_EQ(run.sender->Report_ErrorCount(), errors);
}

TEST(MailSender, RunEndClosesItsPopLogIn)
{
    // The POP3 server never answers QUIT: its time-out must not reach into
    // the finished run.
    // 120 s become 3 s: time enough for the one-message run on a busy machine.
    EnvironmentScope fast(40.0);
    ScriptedSmtpServer pop({{"<connect>", "+OK ready\r\n"},
                            {"USER tim", "+OK\r\n"},
                            {"PASS secret", "+OK\r\n"},
                            {"QUIT", "", SmtpStep::Silent}});
    QList<SmtpStep> script = GreetingSteps();
    script += AcceptedMessageSteps();
    script += {{"QUIT", "221 bye\r\n"}};
    ScriptedSmtpServer smtp(script);
    DocumentRun run;
    run.prefs = withoutReport();
    usePopLogIn(run.doc, pop.port());
    run.start(smtp.port(), 1);
    ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }));
    EXPECT_TRUE(pop.scriptDone());
    const MailDocument& doc = run.doc;
    EXPECT_EQ(doc.recipientList.status(0), kStatusSent);
    waitUntil([] { return false; }, 3500); // past the POP3 time-out
    EXPECT_NE(doc.statusMessage, QStringLiteral("Fehler - -3259"));
    EXPECT_FALSE(doc.logText.contains(QStringLiteral("[POP3 ERROR]")));
    EXPECT_TRUE(doc.logText.endsWith(QStringLiteral(" ~ Status: Finished.\r"))) << doc.logText.toStdString();
}

TEST(MailSender, OnlyTheTestMessageItselfCountsAsAccepted)
{
    // The delivery report is sent to the sender too, with the same entry as
    // the test message; its 250 must not pass for a test message the server
    // refused.
    DocumentRun run;
    run.prepare(1, 1);
    engine::MailSender& sender = *run.sender;
    sender.setReportStage(2);
    sender.messageSent(-1, false);
    EXPECT_FALSE(sender.TestMessageAccepted);
    sender.setReportStage(0);
    sender.messageSent(-1, false);
    EXPECT_TRUE(sender.TestMessageAccepted);
}

TEST(MailSender, ACrashAfterAResetBringsBackWhatTheRunStartedFrom)
{
    // Everyone was sent and saved; the user resets the statuses and sends
    // again; the first recipient is accepted and the program dies.
    ScriptedSmtpServer server(AcceptThenStallSteps(1));
    QTemporaryDir dir;
    DocumentRun run;
    run.prefs = withoutReport();
    run.doc.filePath = QDir(dir.path()).filePath(QStringLiteral("rundbrief.brv"));
    run.prepare(server.port(), 3);
    RecipientList& rows = run.doc.recipientList;
    for (int row = 0; row < 3; ++row)
        rows.setStatus(row, kStatusSent, RowPicture::IconSent);
    ASSERT_TRUE(storage::saveDocument(run.doc, run.prefs).ok);
    rows.resetStatuses();
    run.doc.markChanged();

    run.sender->send(NormalRun, true);
    ASSERT_TRUE(waitUntil([&] { return server.scriptDone(); }, 20000)) << server.failure.toStdString();
    MailDocument reopened;
    reopened.filePath = run.doc.filePath;
    ASSERT_TRUE(storage::loadDocument(reopened).ok);
    EXPECT_EQ(rowStatuses(reopened.recipientList), QStringList({kStatusSent, QString(), QString()}));
    run.sender->abandon();
}
