// POP-before-SMTP against a real dovecot: whole runs of a document that log
// in with USER/PASS or APOP, send through the Python SMTP server, log in
// again before the next group, and end cleanly when the password is wrong.
#include "TestPki.h"
#include "TestSupport.h"
#include "engine/MailSender.h"
#include "peers/DovecotPeer.h"
#include "peers/PythonPeer.h"
#include "storage/MailDocument.h"
#include "RunFixtures.h"

#include <QSslSocket>
#include <gtest/gtest.h>

using namespace engine;
using namespace peers;
using namespace recipients;

namespace {

// Each test gets a fresh dovecot POP3 peer and a Python SMTP peer, or is skipped when either
// server program is missing.
class DovecotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BRV_REQUIRE_TOOL(dovecotAvailable(), "dovecot (dovecot-core, dovecot-pop3d)");
        BRV_REQUIRE_TOOL(aiosmtpdAvailable(), "python3-aiosmtpd");
        startPeers();
    }

    // With a TestPki, dovecot serves its certificate and key; without one it starts plain. Calling
    // it again replaces both peers, destroying the earlier ones.
    void startPeers(const TestPki* pki = nullptr)
    {
        pop = pki ? std::make_unique<DovecotPeer>(pki->certFile, pki->keyFile) : std::make_unique<DovecotPeer>();
        ASSERT_TRUE(pop->ready) << pop->serverLog().toStdString();
        smtp = std::make_unique<PythonPeer>(QStringList{});
        ASSERT_NE(smtp->port, 0);
    }

    // Starts a normal run and waits up to 30 s for runEnded; on a time-out the document's log is
    // printed with the failure.
    bool runToEnd(MailSender& sender, const MailDocument& doc)
    {
        bool ended = false;
        QObject::connect(&sender, &MailSender::runEnded, [&] { ended = true; });
        sender.send(NormalRun, true);
        // dovecot delays a failed log-in by a few seconds.
        const bool done = waitUntil([&] { return ended; }, 30000);
        EXPECT_TRUE(done) << doc.logText.toStdString();
        return done;
    }

    // Builds a document that sends to the SMTP peer and logs in to the POP3 peer first, with the
    // given method and password.
    void prepare(MailDocument& doc, Authentication popAuth, const QString& password, int recipients) const
    {
        fillSendableDocument(doc, smtp->port, recipients);
        usePopLogIn(doc, pop->port); // its account is the peer's kPopUser
        doc.authentication = popAuth;
        doc.setPassword(password, false);
        doc.groupSizeItem = 1; // groups of 5: a second log-in before the sixth recipient
    }

    std::unique_ptr<DovecotPeer> pop;
    std::unique_ptr<PythonPeer> smtp;
};

} // namespace

TEST_F(DovecotTest, LogInThenEveryGroupIsSent)
{
    struct Case {
        const char* name;
        Authentication popAuth;
        QString command;
        QString masked;
    };
    // command is the line counted in the log; masked is the form that must appear with the
    // password hidden. For APOP both are the same line.
    for (const Case& c : {Case{"USER and PASS", Authentication::PopBeforeSmtp, "> USER tim\r", "> PASS ********\r"},
                          Case{"APOP", Authentication::ApopBeforeSmtp, "> APOP tim **********\r", "> APOP tim **********\r"}}) {
        SCOPED_TRACE(c.name);
        MailDocument doc;
        prepare(doc, c.popAuth, kPopPassword, 6);
        Preferences prefs = withoutReport();
        MailSender sender(doc, prefs);
        // The SMTP peer lives through both cases, so deliveries are counted from this case's
        // starting point.
        const qsizetype before = smtp->messages().size();
        ASSERT_TRUE(runToEnd(sender, doc));

        EXPECT_FALSE(sender.RunFailedToStart);
        // Six recipients in groups of five make two groups, which is what forces a second log-in.
        EXPECT_EQ(sender.SMTP_TotalMailSent, 6);
        EXPECT_EQ(smtp->messages().size() - before, 6);
        const QString log = doc.logText;
        EXPECT_TRUE(log.contains(QStringLiteral("--> Connecting socket with 127.0.0.1:%1\r").arg(pop->port)));
        EXPECT_TRUE(log.contains(c.masked)) << log.toStdString();
        // The real password must never reach the log, only its masked form.
        EXPECT_FALSE(log.contains(kPopPassword));
        // The run's own log-in, then the connection's before its second group;
        // APOP skips the second while the first has not logged out yet.
        if (c.popAuth == Authentication::PopBeforeSmtp)
            EXPECT_EQ(log.count(c.command), 2) << log.toStdString();
        else
            EXPECT_GE(log.count(c.command), 1) << log.toStdString();
        // SMTP starts once the password is accepted, before POP3 has logged out.
        const qsizetype quit = log.indexOf(QStringLiteral("> QUIT \r"));
        EXPECT_GE(quit, 0);
        // The first SMTP connection must be logged after the POP3 QUIT line.
        EXPECT_GT(log.indexOf(QStringLiteral("--> Connecting socket [1]")), quit);
        EXPECT_FALSE(log.contains(QStringLiteral("[POP3 ERROR]"))) << log.toStdString();
        // dovecot's own log confirms the method: APOP for APOP, PLAIN for USER and PASS.
        EXPECT_TRUE(pop->serverLog().contains("Login: user=<tim>, method=" + QByteArray(c.popAuth == Authentication::ApopBeforeSmtp ? "APOP" : "PLAIN")))
            << pop->serverLog().toStdString();
    }
}

// A wrong password must end the run with an error before any SMTP connection is opened.
TEST_F(DovecotTest, RefusedPasswordEndsTheRunWithoutSending)
{
    for (Authentication popAuth : {Authentication::PopBeforeSmtp, Authentication::ApopBeforeSmtp}) {
        SCOPED_TRACE(int(popAuth));
        MailDocument doc;
        prepare(doc, popAuth, QStringLiteral("wrong"), 2);
        Preferences prefs = withoutReport();
        MailSender sender(doc, prefs);
        const qsizetype before = smtp->messages().size();
        ASSERT_TRUE(runToEnd(sender, doc));

        // The status line carries the server's own -ERR reply.
        EXPECT_TRUE(doc.statusMessage.startsWith(QStringLiteral("Error - -ERR "))) << doc.statusMessage.toStdString();
        EXPECT_EQ(doc.statusKind, StatusKind::Error);
        EXPECT_TRUE(sender.RunFailedToStart);
        EXPECT_TRUE(sender.isDeliveriesDone);
        EXPECT_EQ(sender.PushSendCancel(), QStringLiteral("Senden"));
        EXPECT_FALSE(doc.logText.contains(QStringLiteral("--> Connecting socket [")));
        EXPECT_TRUE(doc.logText.contains(QStringLiteral("> QUIT \r")));
        // No recipient was tried, so the first row's status stays empty.
        EXPECT_EQ(doc.recipientList.status(0), QString());
        // The answer to QUIT leaves the error in the status line.
        waitUntil([&] { return sender.POPSocket && !sender.POPSocket->conversation().isOpen(); }, 5000);
        EXPECT_TRUE(doc.statusMessage.startsWith(QStringLiteral("Error - -ERR ")));
        EXPECT_EQ(smtp->messages().size(), before);
    }
}

TEST_F(DovecotTest, LogInOverTlsWithTheTrustedTestCa)
{
    TestPki pki;
    BRV_REQUIRE_TOOL(QSslSocket::supportsSsl() && pki.ok, "TLS support or the openssl tool");
    // Replaces the plain peers from SetUp with peers that serve the test CA's certificate.
    startPeers(&pki);
    // The trusted CA file is process-wide. It is cleared before the ASSERT below, so a failed run
    // cannot leave it set for later tests; that is why the result is kept in ended first.
    SmtpConnection::SetTrustedCAFile(pki.caFile);
    MailDocument doc;
    prepare(doc, Authentication::PopBeforeSmtp, kPopPassword, 1);
    doc.popTls = TlsChoice::TlsV1;
    Preferences prefs = withoutReport();
    MailSender sender(doc, prefs);
    const bool ended = runToEnd(sender, doc);
    SmtpConnection::SetTrustedCAFile(QString());
    ASSERT_TRUE(ended);
    EXPECT_EQ(sender.SMTP_TotalMailSent, 1);
    // dovecot logs ", TLS, " for a log-in made over an encrypted connection.
    EXPECT_TRUE(pop->serverLog().contains(", TLS, ")) << pop->serverLog().toStdString();
}
