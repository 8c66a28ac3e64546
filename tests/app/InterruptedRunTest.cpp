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
#include "recipients/RowStatuses.h"
#include "storage/DeliveryJournal.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"
#include "storage/RunLock.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace recipients;

namespace {

// A sendable document of `rows` recipients for the server on `port`, with
// `change` made, saved in `dir`; returns its path.
QString saveSendableDocument(const QTemporaryDir& dir, quint16 port, int rows,
                             const std::function<void(MailDocument&)>& change = {})
{
    MailDocument doc;
    doc.filePath = QDir(dir.path()).filePath(QStringLiteral("rundbrief.brv"));
    fillSendableDocument(doc, port, rows);
    if (change)
        change(doc);
    EXPECT_TRUE(storage::saveDocument(doc, Preferences()).ok);
    return doc.filePath;
}

} // namespace

TEST(KillDuringRun, ReopenedDocumentShowsWhatTheServerAccepted)
{
    const QString brevora = binaryDir() + QStringLiteral("/src/app/brevora");
    ASSERT_TRUE(QFile::exists(brevora)) << brevora.toStdString();

    // Three messages are accepted; at the fourth MAIL FROM the server stops
    // answering, and the sender is killed there.
    ScriptedSmtpServer server(AcceptThenStallSteps(3));
    QTemporaryDir dir;
    const QString file = saveSendableDocument(dir, server.port(), 6);

    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(brevora, {QStringLiteral("--send"), file, QStringLiteral("--no-resume")});
    ASSERT_TRUE(sender.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return server.scriptDone(); }, 20000)) << server.failure.toStdString();
    sender.kill();
    ASSERT_TRUE(sender.waitForFinished());
    EXPECT_EQ(sender.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(server.messages.size(), 3);

    MailDocument reopened;
    reopened.filePath = file;
    ASSERT_TRUE(storage::loadDocument(reopened).ok);
    QStringList accepted;
    for (const QByteArray& line : server.lines)
        if (line.startsWith("RCPT TO:<"))
            accepted << QString::fromLatin1(line.mid(9).chopped(1));
    QStringList sent;
    for (int row = 0; row < reopened.recipientList.rowCount(); ++row)
        if (reopened.recipientList.status(row) == kStatusSent)
            sent << reopened.recipientList.cell(row, kAddress);
    EXPECT_EQ(sent, accepted);
    EXPECT_EQ(sent, (QStringList{"r0@example.org", "r1@example.org", "r2@example.org"}));

    // The killed run's lock is left behind; it no longer holds anyone back.
    EXPECT_TRUE(QFile::exists(storage::RunLock::PathFor(file)));
    storage::RunLock next;
    EXPECT_EQ(next.acquire(file), storage::RunLock::Outcome::Taken);
}

// Two overlapping runs on one document (two cron jobs): the second is
// refused at once and touches nothing, so nobody gets the message twice.
TEST(TwoRunsOnOneDocument, TheSecondIsRefusedAndTouchesNothing)
{
    const QString brevora = binaryDir() + QStringLiteral("/src/app/brevora");
    ASSERT_TRUE(QFile::exists(brevora)) << brevora.toStdString();
    ScriptedSmtpServer server(AcceptThenStallSteps(2));
    QTemporaryDir dir;
    const QString file = saveSendableDocument(dir, server.port(), 4);
    const QString journal = storage::DeliveryJournal::PathFor(file);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(brevora, {QStringLiteral("--send"), file, QStringLiteral("--no-resume")});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return server.scriptDone(); }, 20000)) << server.failure.toStdString();
    const QByteArray document = readFile(file);
    const QByteArray journalLines = readFile(journal);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(brevora, {QStringLiteral("--send"), file});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(storage::RunLock::busyMessage()));
    EXPECT_EQ(readFile(file), document);
    EXPECT_EQ(readFile(journal), journalLines);

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(first.exitCode(), 3);
    QStringList recipients;
    for (const QByteArray& line : server.lines)
        if (line.startsWith("RCPT TO:<"))
            recipients << QString::fromLatin1(line);
    EXPECT_EQ(recipients.size(), QSet<QString>(recipients.begin(), recipients.end()).size()) << recipients.join(u' ').toStdString();
    EXPECT_EQ(server.messages.size(), 2);
    EXPECT_FALSE(QFile::exists(storage::RunLock::PathFor(file)));
}

// Without a journal a crash would forget who was sent: a run that cannot
// write one does not start, and the document stays as it was.
TEST(RunWithoutJournal, IsRefusedBeforeAnyConnection)
{
    ScriptedSmtpServer server(GreetingSteps());
    QTemporaryDir dir;
    const QString file = saveSendableDocument(dir, server.port(), 2);
    ASSERT_TRUE(QDir().mkpath(storage::DeliveryJournal::PathFor(file)));
    const QByteArray before = readFile(file);

    const CliOutput o = runCli({QStringLiteral("--send"), file});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("Ohne Zustellprotokoll wird nicht gesendet"))) << o.err.toStdString();
    EXPECT_EQ(readFile(file), before);
    EXPECT_TRUE(server.lines.isEmpty());
    EXPECT_FALSE(QFile::exists(storage::RunLock::PathFor(file)));
}

// Ctrl+C or a termination request in the middle of a run ends it at once:
// the statuses and the log are saved into the document, not left to the
// journal, and no report waits on the server that stalled.
TEST(StopRequestDuringRun, EndsTheRunAndSavesTheDocument)
{
    const QString brevora = binaryDir() + QStringLiteral("/src/app/brevora");
    ASSERT_TRUE(QFile::exists(brevora)) << brevora.toStdString();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        ScriptedSmtpServer server(AcceptThenStallSteps(2));
        QTemporaryDir dir;
        const QString file = saveSendableDocument(dir, server.port(), 4);

        // Settings of its own: the default ones, which ask for a report.
        QProcess sender;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        sender.setProcessEnvironment(env);
        sender.start(brevora, {QStringLiteral("--send"), file});
        ASSERT_TRUE(sender.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return server.scriptDone(); }, 20000)) << server.failure.toStdString();
        ::kill(pid_t(sender.processId()), signal);
        // The server lives in this event loop: wait with it running.
        ASSERT_TRUE(waitUntil([&] { return sender.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(sender.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sender.exitCode(), 3);
        EXPECT_TRUE(QString::fromUtf8(sender.readAllStandardError()).contains(QStringLiteral("Abbruch:")));
        EXPECT_EQ(server.messages.size(), 2);

        MailDocument reopened;
        reopened.filePath = file;
        ASSERT_TRUE(storage::loadDocument(reopened).ok);
        EXPECT_EQ(rowStatuses(reopened.recipientList), (QStringList{kStatusSent, kStatusSent, QString(), QString()}));
        EXPECT_TRUE(reopened.logText.contains(QStringLiteral(" ~ Status: Canceling process...")))
            << reopened.logText.toStdString();
        EXPECT_TRUE(reopened.logText.contains(QStringLiteral("Sendebericht"))) << reopened.logText.toStdString();
        EXPECT_FALSE(QFile::exists(storage::DeliveryJournal::PathFor(file)));
    }
}

TEST(UnsentQuestionHeadless, CountdownResumesUnlessTold)
{
    // The connection drops after the first message and never comes back in
    // the first run; the resumed run (if any) sends the second recipient.
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resume" : "--no-resume");
        EnvironmentScope fast(1000.0);
        fast.constants.Prefs_SMTPRetries = 1;
        ScriptedSmtpServer server(DropThenResumeSteps());

        QTemporaryDir dir;
        const QString file = saveSendableDocument(dir, server.port(), 2);
        Preferences::current() = Preferences();
        Preferences::current().mailDeliveryReport = 0;

        QStringList args{QStringLiteral("--send"), file};
        if (!resume)
            args << QStringLiteral("--no-resume");
        const CliOutput o = runCli(args);
        EXPECT_TRUE(o.err.contains(QStringLiteral("Würden Sie Ihre Nachricht gerne jetzt an die verbleibenden Empfänger versenden?")));
        EXPECT_EQ(o.err.contains(QStringLiteral("Fortsetzen in: 00:00:14\n")), resume);
        EXPECT_EQ(o.code, resume ? 0 : 3) << o.err.toStdString();
        EXPECT_EQ(server.messages.size(), resume ? 2 : 1);
    }
}

// --forget-sent drops the journal only after a run that went through and
// started it: a run that left someone unsent keeps it (who was mailed must
// not be mailed again), and so does the run after it, whose journal began
// with that earlier run.
TEST(ForgetSentHeadless, KeepsTheJournalOfAnyRunThatDidNotGoThrough)
{
    EnvironmentScope fast(1000.0);
    fast.constants.Prefs_SMTPRetries = 1;
    ScriptedSmtpServer server(DropThenResumeSteps());
    QTemporaryDir dir;
    const QString file = saveSendableDocument(dir, server.port(), 2);
    const QString journal = storage::DeliveryJournal::PathFor(file);
    const QByteArray saved = readFile(file);
    Preferences::current() = Preferences();
    Preferences::current().mailDeliveryReport = 0;

    const CliOutput cut = runCli({QStringLiteral("--send"), file, QStringLiteral("--forget-sent"), QStringLiteral("--no-resume")});
    EXPECT_EQ(cut.code, 3) << cut.err.toStdString();
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_TRUE(cut.err.contains(QStringLiteral("Das Zustellprotokoll \"%1\" bleibt erhalten").arg(journal)))
        << cut.err.toStdString();

    const CliOutput rest = runCli({QStringLiteral("--send"), file, QStringLiteral("--forget-sent")});
    EXPECT_EQ(rest.code, 0) << rest.err.toStdString();
    EXPECT_EQ(server.messages.size(), 2);
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_EQ(readFile(file), saved);
    MailDocument reopened;
    reopened.filePath = file;
    ASSERT_TRUE(storage::loadDocument(reopened).ok);
    EXPECT_EQ(rowStatuses(reopened.recipientList), (QStringList{kStatusSent, kStatusSent}));
}

// The countdown resumes the run, and the resumed run cannot start (the POP
// log-in is refused now): the first run's statuses and log are saved all
// the same, and the exit code says recipients are left, not that nothing
// could start.
TEST(ResumeThatCannotStart, KeepsWhatTheFirstRunSent)
{
    EnvironmentScope fast(1000.0);
    fast.constants.Prefs_SMTPRetries = 1;
    ScriptedSmtpServer server(AcceptThenDropSteps());
    const QList<SmtpStep> logIn{{"<connect>", "+OK ready\r\n"}, {"USER tim", "+OK\r\n"}};
    ScriptedSmtpServer pop(logIn + QList<SmtpStep>{{"PASS secret", "+OK in\r\n"}, {"QUIT", "+OK bye\r\n"}} + logIn
                           + QList<SmtpStep>{{"PASS secret", "-ERR [IN-USE] locked\r\n"}, {"QUIT", "+OK bye\r\n"}});

    QTemporaryDir dir;
    const QString file =
        saveSendableDocument(dir, server.port(), 2, [&](MailDocument& d) { usePopLogIn(d, pop.port()); });
    const QString passwordFile = writePasswordFile(QDir(dir.path()).filePath(QStringLiteral("passwort")), "secret");
    Preferences::current() = Preferences();
    Preferences::current().mailDeliveryReport = 0;

    const CliOutput o = runCli({QStringLiteral("--send"), file, QStringLiteral("--password-file"), passwordFile});
    EXPECT_EQ(o.code, 3) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral("-ERR [IN-USE] locked"))) << o.err.toStdString();
    EXPECT_EQ(pop.lines.count("PASS secret"), 2); // the resumed run logged in again
    EXPECT_EQ(server.messages.size(), 1);
    EXPECT_FALSE(QFile::exists(storage::DeliveryJournal::PathFor(file))) << "the document was not saved";
    MailDocument reopened;
    reopened.filePath = file;
    ASSERT_TRUE(storage::loadDocument(reopened).ok);
    EXPECT_EQ(reopened.recipientList.status(0), kStatusSent);
    EXPECT_TRUE(reopened.recipientList.status(1).isEmpty());
}
