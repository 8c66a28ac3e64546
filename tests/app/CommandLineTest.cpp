/*
 * Tests the command-line entry point in-process through runCli, and runs the built program for
 * help, version and unknown options. The tests check what --show and --recipients print for a
 * saved document. They check that unreadable files, files cut off mid-line and wrong argument
 * counts exit with code 1. They check how Classify sorts argument lists into a window, a command,
 * help, version or an unknown option, and that the program itself exits without opening a window.
 */
#include "TestSupport.h"
#include "CliRun.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(CommandLine, ShowAndRecipientsPrintTheDocument)
{
    QTemporaryDir dir;
    MailDocument doc;
    doc.filePath = QDir(dir.path()).filePath(QStringLiteral("n.brv"));
    doc.subject = QStringLiteral("Neuigkeiten");
    doc.setPassword(QStringLiteral("geheim"));
    auto& list = doc.recipientList;
    // Four rows with statuses empty, Sent, Failed and Sent. These give the totals at the end of
    // --show: 4 recipients, 1 not sent, 0 in progress, 2 sent and 1 failed.
    for (const char* status : {"", "Sent", "Failed", "Sent"}) {
        const int row = list.appendRecipient();
        list.setCell(row, recipients::kAddress, QStringLiteral("r%1@example.org").arg(row));
        list.setCell(row, recipients::kFirstName, QStringLiteral("Vor%1").arg(row));
        list.setStatus(row, QString::fromLatin1(status), recipients::RowPicture::IconRecipient);
    }
    // Unchecking row 2 makes its second --recipients column read 0, while the other rows read 1.
    list.setChecked(2, false);
    // The password goes to an in-memory secret store installed only around the save. The --show
    // checks below confirm that neither its key nor its value reaches the printed output.
    MemorySecretStore secrets;
    SecretStore::install(&secrets);
    ASSERT_TRUE(storage::saveDocument(doc, Preferences()).ok);
    SecretStore::install(nullptr);

    const CliOutput show = runCli({QStringLiteral("--show"), doc.filePath});
    EXPECT_EQ(show.code, 0);
    const QStringList lines = show.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("FileVersion\t2"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Subject\tNeuigkeiten")));
    EXPECT_FALSE(show.out.contains(QStringLiteral("POPPassword")));
    EXPECT_FALSE(show.out.contains(QStringLiteral("geheim")));
    EXPECT_TRUE(show.out.endsWith(QStringLiteral(
        "Empfänger\t4\nNicht gesendet\t1\nIn Arbeit\t0\nGesendet\t2\nFehlgeschlagen\t1\n")));

    const CliOutput recips = runCli({QStringLiteral("--recipients"), doc.filePath});
    EXPECT_EQ(recips.code, 0);
    EXPECT_EQ(recips.out, QStringLiteral("\t1\tr0@example.org\tVor0\t\t\n"
                                         "Sent\t1\tr1@example.org\tVor1\t\t\n"
                                         "Failed\t0\tr2@example.org\tVor2\t\t\n"
                                         "Sent\t1\tr3@example.org\tVor3\t\t\n"));
}

TEST(CommandLine, UnreadableFilesAndBadUsageExitOne)
{
    QTemporaryDir dir;
    const CliOutput missing = runCli({QStringLiteral("--show"), QDir(dir.path()).filePath(QStringLiteral("x.brv"))});
    EXPECT_EQ(missing.code, 1);
    // The message names only the file, not the full temporary path.
    EXPECT_EQ(missing.err, QStringLiteral("Die Datei \"x.brv\" kann nicht geöffnet werden.\n"));
    // --show with no file is a usage error and also exits with 1.
    EXPECT_EQ(runCli({QStringLiteral("--show")}).code, 1);

    // A document cut off inside a line is shown with a warning but not sent:
    // the run would save the missing rows' loss into the file.
    const QString cut = QDir(dir.path()).filePath(QStringLiteral("cut.brv"));
    // Lines end in \r. The last line stops inside an address with no line end, so the reader
    // treats the file as cut off mid-line.
    writeFile(cut, "FileVersion\t2\r/recip\tAnna\tanna@example.org\t1\r/recip\tBen\tben@exa");
    const QString warning = QStringLiteral("Die Datei \"cut.brv\" endet mitten in einer Zeile und ist vermutlich "
                                           "unvollständig. Prüfen Sie die Empfänger, bevor Sie das Dokument sichern "
                                           "oder versenden.\n");
    const CliOutput shown = runCli({QStringLiteral("--recipients"), cut});
    EXPECT_EQ(shown.code, 0);
    EXPECT_EQ(shown.err, warning);
    // The bytes are read before the send, so the comparison afterwards proves the refused run
    // wrote nothing back.
    const QByteArray before = readFile(cut);
    const CliOutput sent = runCli({QStringLiteral("--send"), cut});
    EXPECT_EQ(sent.code, 1);
    EXPECT_EQ(sent.err, warning);
    EXPECT_EQ(readFile(cut), before);
    // Two files for --recipients is refused with exit code 1.
    EXPECT_EQ(runCli({QStringLiteral("--recipients"), QStringLiteral("a"), QStringLiteral("b")}).code, 1);
}

TEST(CommandLine, ArgumentsChooseWindowCommandHelpOrUsage)
{
    using cli::Request;
    // Each case pairs an argument list with the Request that Classify must return; a failure
    // prints the joined arguments.
    const struct {
        QStringList args;
        Request expected;
    } cases[] = {
        {{}, Request::Window},
        {{"Rundbrief.brv", "Zweiter Brief.brv"}, Request::Window},
        {{"--send", "a.brv", "--bogus"}, Request::Command}, // refused by the command itself
        {{"a.brv", "--show"}, Request::Command},
        {{"--message", "x.brv"}, Request::UnknownOption},
        {{"x.brv", "-m"}, Request::UnknownOption},
        {{"--send", "a.brv", "--help"}, Request::Help},
        {{"--version"}, Request::Version},
    };
    // A --help anywhere wins over a command. An unknown option after a command is left for the
    // command to refuse. The same option with only a file name is an UnknownOption.
    for (const auto& c : cases)
        EXPECT_EQ(cli::Classify(c.args), c.expected) << c.args.join(u' ').toStdString();
}

// The program itself: none of these may open a window (which would never
// end here), so each must exit at once.
TEST(CommandLine, HelpVersionAndUnknownOptionsExitWithoutAWindow)
{
    // The built program is found under the build folder that BRV_BINARY_DIR names.
    const QString brevora = binaryDir() + QStringLiteral("/src/app/brevora");
    const struct {
        QStringList args;
        int code;
        bool onStdout; // the text goes to stdout, nothing to stderr
        QString startsWith;
    } cases[] = {
        {{"--message", "x.brv"}, 1, false, QStringLiteral("Aufruf: brevora")},
        {{"--help"}, 0, true, QStringLiteral("Aufruf: brevora")},
        {{"--version"}, 0, true, QStringLiteral("Brevora Mailer ") + Preferences::ApplicationVersion() + u'\n'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QProcess p;
        p.start(brevora, c.args);
        // A program still running after 20 s is killed and then waited for, so the loop goes on to
        // the next case instead of hanging.
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "still running";
            continue;
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.code);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Both streams go into the failure message, so text on the wrong stream is visible. The
        // second check requires the other stream to stay empty.
        EXPECT_TRUE((c.onStdout ? out : err).startsWith(c.startsWith)) << out.toStdString() << err.toStdString();
        EXPECT_TRUE((c.onStdout ? err : out).isEmpty()) << out.toStdString() << err.toStdString();
    }
}
