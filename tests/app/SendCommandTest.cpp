// brevora --send end to end: a document file, a real SMTP server on the
// loopback interface, and the document file again.
#include "TestSupport.h"
#include "CliRun.h"
#include "app/StartUp.h"
#include "engine/ConnectionLog.h"
#include "platform/EngineEnvironment.h"
#include "peers/PythonPeer.h"
#include "platform/SecretStore.h"
#include "recipients/RowStatuses.h"
#include "storage/DeliveryJournal.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace recipients;

namespace {

// Each test gets its own temporary folder for the document, its journal and any password file, and
// its own in-memory secret store; SetUp installs that store and resets the shared preferences
// before the test runs.
class SendCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BRV_REQUIRE_TOOL(peers::aiosmtpdAvailable(), "python3-aiosmtpd");
        // Installs the fixture's store, so a password handed to a run can only land in `secrets`,
        // which the password test then inspects through held().
        SecretStore::install(&secrets);
        // Only the first test expects the delivery report in the mailbox.
        Preferences::current() = Preferences();
        // With no delivery report the server receives only the run's own messages, two per full
        // run; the first test turns the report on and so expects three.
        Preferences::current().mailDeliveryReport = 0;
    }
    // `secrets` is destroyed with the fixture, so the store is uninstalled first and no pointer to
    // it stays installed afterwards.
    void TearDown() override { SecretStore::install(nullptr); }

    // A document for the server on `port`: two deliverable recipients, one
    // without an address and one already sent.
    QString writeDocument(quint16 port, const std::function<void(MailDocument&)>& change = {})
    {
        MailDocument doc;
        // Every call writes the same file name in the fixture's folder, so a second call in one
        // test replaces the earlier document.
        doc.filePath = QDir(dir.path()).filePath(QStringLiteral("rundbrief.brv"));
        doc.smtpHost = QStringLiteral("127.0.0.1:%1").arg(port);
        doc.senderAddress = QStringLiteral("anna@example.org");
        doc.senderName = QStringLiteral("Anna");
        doc.subject = QStringLiteral("Neuigkeiten");
        // Lines are separated by "\r"; the second line starts with a period and the third holds
        // "ß", which the first test finds as "=2E" and "=DF" in the sent body.
        doc.body = QStringLiteral("Hallo,\r.Punkt am Zeilenanfang\rGruß");
        doc.connections = 1; // "2"
        auto& list = doc.recipientList;
        // Rows 0 to 3 in this order: eva, jo, a row with no address, alt. Only rows 0 and 1 can be
        // mailed.
        for (const char* address : {"eva@example.org", "jo@example.org", "", "alt@example.org"}) {
            const int row = list.appendRecipient();
            list.setCell(row, kAddress, QString::fromLatin1(address));
        }
        list.setStatus(3, kStatusSent, RowPicture::IconSent);
        // The change runs after the default rows exist, so a test can override any field or cell,
        // as the format test does with row 0's first name.
        if (change)
            change(doc);
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; on failure the path is still returned.
        EXPECT_TRUE(storage::saveDocument(doc, Preferences()).ok);
        return doc.filePath;
    }

    // Reads the file back from disk and joins the row statuses with commas, leaving an empty field
    // for a row with none: a fresh document gives ",,,Sent" and a full run gives
    // "Sent,Sent,,Sent", with row 2 staying empty because it has no address.
    QString statuses(const QString& path)
    {
        MailDocument doc;
        doc.filePath = path;
        storage::loadDocument(doc);
        return rowStatuses(doc.recipientList).join(u',');
    }

    // Removed together with its contents when the fixture is destroyed, which is why each test can
    // reuse the same file names.
    QTemporaryDir dir;
    MemorySecretStore secrets;
};
} // namespace

TEST_F(SendCommandTest, SendsEveryEligibleRecipientAndSavesTheStatuses)
{
    peers::PythonPeer server({});
    ASSERT_NE(server.port, 0);
    const QString path = writeDocument(server.port);
    // Turned on after the document is written; writeDocument saves with fresh default preferences
    // either way.
    Preferences::current().mailDeliveryReport = 1;

    const CliOutput o = runCli({QStringLiteral("--send"), path});
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains(QStringLiteral("> RCPT TO:<eva@example.org> [1/1]")));
    EXPECT_TRUE(o.out.contains(QStringLiteral(" ~ Status: Finished.\n")));
    // Log lines stored with a "\r" ending must reach standard output ending in "\n" only.
    EXPECT_FALSE(o.out.contains(u'\r'));
    EXPECT_EQ(statuses(path), QStringLiteral("Sent,Sent,,Sent"));

    // The run's two messages, then the delivery report to the sender.
    auto received = server.messages();
    // Two recipients plus the report; takeLast() assumes the report arrives after both messages.
    ASSERT_EQ(received.size(), 3);
    const auto report = received.takeLast();
    EXPECT_EQ(report.rcpts, QStringList{QStringLiteral("anna@example.org")});
    EXPECT_TRUE(report.data.contains("Subject: [Brevora Mailer Sendebericht #1] Neuigkeiten\r\n"));
    EXPECT_TRUE(report.data.contains("           Gesendet: 2\r\n"));
    EXPECT_TRUE(o.out.contains(QStringLiteral(" ~ Status: Sending report...\n")));
    EXPECT_TRUE(o.out.contains(QStringLiteral("\nBrevora Mailer Sendebericht [#1] - ")));
    QStringList recipients;
    // Only the two run messages are left in `received` here; the report was taken out above.
    for (const auto& m : received) {
        recipients += m.rcpts;
        // Bodies are quoted-printable: a leading period is written "=2E".
        EXPECT_TRUE(m.data.contains("\r\n=2EPunkt am Zeilenanfang\r\nGru=DF\r\n"));
        EXPECT_TRUE(m.data.contains("Subject: Neuigkeiten\r\n"));
        EXPECT_TRUE(m.data.contains(" +0000\r\n")) << "the Date line carries the zone";
    }
    // Sorted so the comparison does not depend on the order in which the server received the
    // messages.
    recipients.sort();
    EXPECT_EQ(recipients, (QStringList{"eva@example.org", "jo@example.org"}));

    // Everything was sent: a second run has nobody left and exits 2 (the
    // document check finds no recipients), sending nothing twice.
    const CliOutput again = runCli({QStringLiteral("--send"), path});
    // The check refuses the document before any connection, so the server's count stays at 3.
    EXPECT_EQ(again.code, 2);
    EXPECT_TRUE(again.err.contains(QStringLiteral("Fehler - Keine Empfänger Einträge!")));
    EXPECT_EQ(server.messages().size(), 3);
}

TEST_F(SendCommandTest, TestRunGoesToTheSenderOnly)
{
    peers::PythonPeer server({});
    const QString path = writeDocument(server.port);
    // --test sends one message to the sender address, and --no-save leaves the statuses in the
    // file untouched.
    const CliOutput o = runCli({QStringLiteral("--send"), path, QStringLiteral("--test"), QStringLiteral("--no-save")});
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].rcpts, QStringList{QStringLiteral("anna@example.org")});
    EXPECT_EQ(statuses(path), QStringLiteral(",,,Sent"));
}

// --no-save leaves the document file as it was, and who was mailed stays in
// the delivery journal: the next run mails nobody twice. --forget-sent
// leaves no trace of a run that went through.
TEST_F(SendCommandTest, NoSaveKeepsWhoWasSentAndForgetSentDropsIt)
{
    peers::PythonPeer server({});
    const QString path = writeDocument(server.port);
    const QString journal = storage::DeliveryJournal::PathFor(path);
    const QByteArray saved = readFile(path);

    for (int run = 1; run <= 2; ++run) {
        const CliOutput o = runCli({QStringLiteral("--send"), path, QStringLiteral("--forget-sent")});
        EXPECT_EQ(o.code, 0) << o.err.toStdString();
        // Two messages per run: 2 after the first and 4 after the second, which shows
        // --forget-sent left both rows unsent for the next run.
        EXPECT_EQ(server.messages().size(), 2 * run);
        EXPECT_FALSE(QFile::exists(journal));
        // The file is byte-for-byte what writeDocument saved, so --forget-sent wrote neither the
        // document nor a journal.
        EXPECT_EQ(readFile(path), saved);
    }

    const CliOutput kept = runCli({QStringLiteral("--send"), path, QStringLiteral("--no-save")});
    EXPECT_EQ(kept.code, 0) << kept.err.toStdString();
    EXPECT_EQ(readFile(path), saved);
    EXPECT_TRUE(QFile::exists(journal));
    // The file bytes are unchanged yet the reloaded rows show as sent, so this check relies on
    // loading the document reading the journal next to it.
    EXPECT_EQ(statuses(path), QStringLiteral("Sent,Sent,,Sent"));
    const CliOutput again = runCli({QStringLiteral("--send"), path, QStringLiteral("--no-save")});
    // The recipients recorded in the journal are skipped, leaving nobody, so the check fails with
    // code 2 and the count stays at 6.
    EXPECT_EQ(again.code, 2);
    EXPECT_EQ(server.messages().size(), 6);
}

TEST_F(SendCommandTest, PasswordComesFromAnOwnerOnlyFileAndNeverShows)
{
    peers::PythonPeer server({QStringLiteral("--auth")});
    const QString path = writeDocument(server.port, [](MailDocument& d) {
        d.authentication = Authentication::SmtpAuth;
        d.smtpAuthMechanism = SmtpAuthMechanism::Plain; // PLAIN
        d.userName = peers::kUser;
        d.logToFile = true;
    });
    app::StartUp();
    // Set after StartUp, so the count of two messages below covers only the run itself.
    Preferences::current().mailDeliveryReport = 0;
    // The test server has no TLS: the preferences allow the password plain.
    Preferences::current().AllowPlaintextPassword = 1;
    const QString secret = writePasswordFile(QDir(dir.path()).filePath(QStringLiteral("pw")), peers::kPassword.toUtf8());
    // With ReadOther set the file is readable by others: the run stops with code 1 and connects
    // nowhere.
    QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    CliOutput o = runCli({QStringLiteral("--send"), path, QStringLiteral("--password-file"), secret});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("darf nur für ihren Besitzer lesbar sein")));
    EXPECT_TRUE(server.messages().isEmpty());

    // Owner read and write only: now the same run goes through.
    QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    o = runCli({QStringLiteral("--send"), path, QStringLiteral("--password-file"), secret});
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_EQ(server.messages().size(), 2);
    // The SASL PLAIN token is the Base64 of NUL, user name, NUL, password; it must not appear
    // anywhere, just like the bare password.
    const QByteArray plainToken = QByteArray("\0" + peers::kUser.toUtf8() + '\0' + peers::kPassword.toUtf8()).toBase64();
    QFile daily(ConnectionLog::DailyFile());
    ASSERT_TRUE(daily.open(QIODevice::ReadOnly)) << daily.fileName().toStdString();
    const QString dailyText = QString::fromUtf8(daily.readAll());
    // The daily log keeps the AUTH line but masks the secret with asterisks.
    EXPECT_TRUE(dailyText.contains(QStringLiteral("> AUTH PLAIN tim ****************")));
    for (const QString& text : {o.out, o.err, dailyText}) {
        EXPECT_FALSE(text.contains(peers::kPassword));
        EXPECT_FALSE(text.contains(QString::fromLatin1(plainToken)));
    }
    // A password given for one run is not stored anywhere.
    EXPECT_FALSE(
        secrets.held(SecretStore::DocumentKey(peers::kUser, QStringLiteral("127.0.0.1:%1").arg(server.port), QString()))
            .has_value());
    QFile doc(path);
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    // The document file must not hold the password either.
    EXPECT_FALSE(doc.readAll().contains(peers::kPassword.toUtf8()));
}

TEST_F(SendCommandTest, PasswordFileOfAnotherUserIsRefused)
{
    // Only root can hand the file to another user with chown, so other users skip this test.
    if (geteuid() != 0)
        GTEST_SKIP() << "handing the file to another user needs root";
    peers::PythonPeer server({QStringLiteral("--auth")});
    const QString path = writeDocument(server.port, [](MailDocument& d) {
        d.authentication = Authentication::SmtpAuth;
        d.smtpAuthMechanism = SmtpAuthMechanism::Plain; // PLAIN
        d.userName = peers::kUser;
    });
    app::StartUp();
    const QString secret = writePasswordFile(QDir(dir.path()).filePath(QStringLiteral("pw")), peers::kPassword.toUtf8());
    const uid_t nobody = 65534;
    ASSERT_EQ(chown(QFile::encodeName(secret).constData(), nobody, nobody), 0);
    const CliOutput o = runCli({QStringLiteral("--send"), path, QStringLiteral("--password-file"), secret});
    EXPECT_EQ(o.code, 1);
    // The ownership check fails before any connection, so the server receives nothing.
    EXPECT_TRUE(o.err.contains(QStringLiteral("gehört einem anderen Benutzer"))) << o.err.toStdString();
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST_F(SendCommandTest, RefusedLoginLeavesEveryoneUnsent)
{
    peers::PythonPeer server({QStringLiteral("--auth")});
    const QString path = writeDocument(server.port, [](MailDocument& d) {
        d.authentication = Authentication::SmtpAuth;
        d.userName = peers::kUser;
        // A wrong password stored in the document, so the server refuses the login.
        d.setPassword(QStringLiteral("falsch"));
    });
    const CliOutput o = runCli({QStringLiteral("--send"), path});
    // A refused login ends the run with code 3 and leaves every row as it was in the file.
    EXPECT_EQ(o.code, 3);
    EXPECT_TRUE(o.out.contains(QStringLiteral(" ~ Status: Fatal error, giving up!")));
    EXPECT_EQ(statuses(path), QStringLiteral(",,,Sent"));
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST(SendCommand, UsageAndUnreadableFiles)
{
    QTemporaryDir dir;
    // Exit code 1 for a call without a document and for an unknown option.
    EXPECT_EQ(runCli({QStringLiteral("--send")}).code, 1);
    EXPECT_EQ(runCli({QStringLiteral("--send"), QStringLiteral("a.brv"), QStringLiteral("--bogus")}).code, 1);
    // A moment that is no date is refused, not taken for the document.
    const CliOutput badMoment = runCli({QStringLiteral("--send"), QStringLiteral("--at"), QStringLiteral("morgen")});
    EXPECT_EQ(badMoment.code, 1);
    EXPECT_TRUE(badMoment.err.startsWith(QStringLiteral("Aufruf: "))) << badMoment.err.toStdString();
    const CliOutput o = runCli({QStringLiteral("--send"), QDir(dir.path()).filePath(QStringLiteral("x.brv"))});
    EXPECT_EQ(o.code, 1);
    // The message names only the file name, not the full path of the missing file.
    EXPECT_EQ(o.err, QStringLiteral("Die Datei \"x.brv\" kann nicht geöffnet werden.\n"));
}

// What cannot be sent as the document asks is refused by the document check,
// before any connection: nobody gets a message that lacks a part.
TEST_F(SendCommandTest, UnsendableDocumentsAreRefusedBeforeAnyConnection)
{
    // Each case changes one thing about an otherwise sendable document and gives the message the
    // check must print.
    const struct {
        const char* name;
        std::function<void(MailDocument&)> change;
        QString message;
    } cases[] = {
        {"styled text", [](MailDocument& d) { d.mailFormat = MailFormat::StyledText; },
         QStringLiteral("Formatierter Text wird noch nicht unterstützt. Bitte wählen Sie ein anderes Format.")},
        {"attachment",
         [this](MailDocument& d) {
             const QString file = QDir(dir.path()).filePath(QStringLiteral("preise.pdf"));
             // A real file, so the refusal comes from the attachment itself and not from a missing
             // file.
             writeFile(file, "%PDF-1.4\n");
             d.addAttachment(QString(), file);
         },
         QStringLiteral("Anhänge werden noch nicht unterstützt. Bitte entfernen Sie die Anhänge oder schalten Sie sie aus.")},
    };
    peers::PythonPeer server({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The document is rewritten for each case at the same path, so a case never sees the
        // change made by the one before.
        const QString path = writeDocument(server.port, c.change);
        const QByteArray before = readFile(path);
        const CliOutput o = runCli({QStringLiteral("--send"), path});
        EXPECT_EQ(o.code, 2);
        EXPECT_TRUE(o.err.contains(c.message)) << o.err.toStdString();
        // A refused document leaves its file byte-for-byte unchanged.
        EXPECT_EQ(readFile(path), before);
    }
    // One server serves every case, so this shows that no case connected.
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST_F(SendCommandTest, EveryFormatArrivesReadableAtARealServer)
{
    struct Case {
        MailFormat format;
        int charset; // index of the character-set menu
        QString body;
        QString expectedType;
    };
    const Case cases[] = {
        {MailFormat::PlainText, 0, QStringLiteral("Grüße an [Vorname]"), QStringLiteral("text/plain")},
        {MailFormat::TextAndHtml, 24, QStringLiteral("Hallo [Vorname]\r<HTML><BODY>Hallo <B>[Vorname]</B> – ok</BODY></HTML>"), QStringLiteral("multipart/alternative")},
        {MailFormat::HtmlOnly, 24, QStringLiteral("<HTML><BODY>Nur HTML für [Vorname]</BODY></HTML>"), QStringLiteral("text/html")},
    };
    for (const Case& c : cases) {
        // A new server for each case, so messages() holds exactly this case's two messages.
        peers::PythonPeer server({});
        const QString path = writeDocument(server.port, [&](MailDocument& d) {
            d.mailFormat = c.format;
            d.characterSet = c.charset;
            d.body = c.body;
            // Only row 0 (eva) gets a first name, "Zoë", to show that "[Vorname]" is filled in and
            // the non-ASCII letter survives the chosen character set.
            d.recipientList.setCell(0, kFirstName, QStringLiteral("Zoë"));
        });
        const CliOutput o = runCli({QStringLiteral("--send"), path, QStringLiteral("--no-save")});
        EXPECT_EQ(o.code, 0) << int(c.format) << o.err.toStdString();
        const auto received = server.messages();
        ASSERT_EQ(received.size(), 2) << int(c.format);
        int checked = 0;
        for (const auto& m : received) {
            // Only eva's message carries the first name, so only that message is checked.
            if (!m.rcpts.contains(QStringLiteral("eva@example.org")))
                continue;
            ++checked;
            // Python's strict reader: no defects, CRLF only, short lines.
            QTemporaryDir tmp;
            QFile f(tmp.filePath(QStringLiteral("m.eml")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(m.data);
            f.close();
            QProcess check;
            check.start(peers::kPython, {sourceDir() + QStringLiteral("/tests/compose/check_message.py"), f.fileName()});
            // The run fails if the script does not finish within 30 seconds.
            ASSERT_TRUE(check.waitForFinished(30000));
            const QByteArray out = check.readAllStandardOutput();
            EXPECT_EQ(check.exitCode(), 0) << int(c.format) << ": " << out.constData();
            // The script's output must name the expected content type, such as
            // "multipart/alternative" for text and HTML together.
            EXPECT_TRUE(out.contains(("\"multipart\": \"" + c.expectedType + "\"").toUtf8())) << out.constData();
            EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("Zoë"))) << int(c.format) << out.constData();
        }
        // Exactly one message per case went to eva.
        EXPECT_EQ(checked, 1) << int(c.format);
    }
}

TEST_F(SendCommandTest, AtWaitsForItsMoment)
{
    peers::PythonPeer server({});
    const QString path = writeDocument(server.port);
    EnvironmentScope fast(100.0);
    const CliOutput past = runCli({QStringLiteral("--send"), path, QStringLiteral("--at"), QStringLiteral("2026-03-15T09:00")});
    // 09:00 is refused as past while 09:47 is waited for, so the clock seen by the run lies
    // between the two.
    EXPECT_EQ(past.code, 2);
    EXPECT_TRUE(past.err.contains(QStringLiteral("Der Zeitpunkt liegt in der Vergangenheit.")));
    EXPECT_TRUE(server.messages().isEmpty());

    const CliOutput o = runCli({QStringLiteral("--send"), path, QStringLiteral("--at"), QStringLiteral("2026-03-15T09:47")});
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    // The scheduled moment is reported on standard error before the wait.
    EXPECT_TRUE(o.err.contains(QStringLiteral("Eingeplant für den 15 Mar 2026 @ 09:47")));
    EXPECT_EQ(server.messages().size(), 2);
    EXPECT_EQ(statuses(path), QStringLiteral("Sent,Sent,,Sent"));

    // Ctrl+C during the wait ends it as "Abbrechen" does, and nobody is mailed.
    const QString waiting = writeDocument(server.port);
    // Fresh document at the same path, so its statuses start again at ",,,Sent"; SIGINT is raised
    // 100 ms later while the run waits for the next day.
    QTimer::singleShot(100, [] { std::raise(SIGINT); });
    const CliOutput stopped
        = runCli({QStringLiteral("--send"), waiting, QStringLiteral("--at"), QStringLiteral("2026-03-16T09:00")});
    // Stopping during the wait ends with code 3; the server keeps its earlier 2 messages and no
    // row is marked as sent.
    EXPECT_EQ(stopped.code, 3) << stopped.err.toStdString();
    EXPECT_TRUE(stopped.err.contains(QStringLiteral("Abbruch:")));
    EXPECT_EQ(server.messages().size(), 2);
    EXPECT_EQ(statuses(waiting), QStringLiteral(",,,Sent"));
}
