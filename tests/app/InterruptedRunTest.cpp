// Headless runs that do not get through: one killed in the middle (the
// reopened document must show exactly the recipients the server accepted as
// "Sent", so the next run neither sends anyone twice nor skips anyone), and
// one whose connection drops (the unsent question answers itself).
#include "RunFixtures.h"
#include "ScriptedSmtpServer.h"
#include "CliRun.h"
#include "TestSupport.h"
#include "platform/EngineEnvironment.h"
#include "recipients/RecipientList.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recipients;

TEST(KillDuringRun, ReopenedDocumentShowsWhatTheServerAccepted)
{
    const QString brevora = binaryDir() + QStringLiteral("/src/app/brevora");
    ASSERT_TRUE(QFile::exists(brevora)) << brevora.toStdString();

    // Three messages are accepted; at the fourth MAIL FROM the server stops
    // answering, and the sender is killed there.
    QList<SmtpStep> script = GreetingSteps();
    for (int i = 0; i < 3; ++i)
        script += AcceptedMessageSteps();
    script += {{"MAIL FROM", "", SmtpStep::Silent}};
    ScriptedSmtpServer server(script);

    QTemporaryDir dir;
    MailDocument doc;
    doc.Mailfile = QDir(dir.path()).filePath(QStringLiteral("rundbrief.brv"));
    fillSendableDocument(doc, server.port(), 6);
    ASSERT_TRUE(storage::Document_Save(doc, Preferences()).ok);

    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(brevora, {QStringLiteral("--send"), doc.Mailfile, QStringLiteral("--no-resume")});
    ASSERT_TRUE(sender.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return server.scriptDone(); }, 20000)) << server.failure.toStdString();
    sender.kill();
    ASSERT_TRUE(sender.waitForFinished());
    EXPECT_EQ(sender.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(server.messages.size(), 3);

    MailDocument reopened;
    reopened.Mailfile = doc.Mailfile;
    ASSERT_TRUE(storage::Document_Load(reopened).ok);
    QStringList accepted;
    for (const QByteArray& line : server.lines)
        if (line.startsWith("RCPT TO:<"))
            accepted << QString::fromLatin1(line.mid(9).chopped(1));
    QStringList sent;
    for (int row = 0; row < reopened.LB_AddrList.rowCount(); ++row)
        if (reopened.LB_AddrList.status(row) == kStatusSent)
            sent << reopened.LB_AddrList.cell(row, kAddress);
    EXPECT_EQ(sent, accepted);
    EXPECT_EQ(sent, (QStringList{"r0@example.org", "r1@example.org", "r2@example.org"}));
}

TEST(UnsentQuestionHeadless, CountdownResumesUnlessTold)
{
    // The connection drops after the first message and never comes back in
    // the first run; the resumed run (if any) sends the second recipient.
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resume" : "--no-resume");
        EnvironmentScope fast(1000.0);
        fast.constants.Prefs_SMTPRetries = 1;
        QList<SmtpStep> script = GreetingSteps();
        script += AcceptedMessageSteps();
        script += {{"MAIL FROM", "", SmtpStep::Close}, {"<connect>", "", SmtpStep::Silent}};
        script += GreetingSteps();
        script += AcceptedMessageSteps();
        script += {{"QUIT", "221 bye\r\n"}};
        ScriptedSmtpServer server(script);

        QTemporaryDir dir;
        MailDocument doc;
        doc.Mailfile = QDir(dir.path()).filePath(QStringLiteral("rundbrief.brv"));
        fillSendableDocument(doc, server.port(), 2);
        ASSERT_TRUE(storage::Document_Save(doc, Preferences()).ok);
        Preferences::current() = Preferences();
        Preferences::current().Prefs_DeliveryReport = 0;

        QStringList args{QStringLiteral("--send"), doc.Mailfile};
        if (!resume)
            args << QStringLiteral("--no-resume");
        const CliOutput o = runCli(args);
        EXPECT_TRUE(o.err.contains(QStringLiteral("Würden Sie Ihre Nachricht gerne jetzt an die verbleibenden Empfänger versenden?")));
        EXPECT_EQ(o.err.contains(QStringLiteral("Fortsetzen in: 00:00:14\n")), resume);
        EXPECT_EQ(o.code, resume ? 0 : 3) << o.err.toStdString();
        EXPECT_EQ(server.messages.size(), resume ? 2 : 1);
    }
}
