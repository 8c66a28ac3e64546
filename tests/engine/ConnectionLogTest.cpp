/*
 * Tests ConnectionLog, which appends entries to a MailDocument's logText, optionally also to a
 * daily file in a folder set through the static SetFolder, and trims the view at 500 lines. The
 * fixture fixes the clock through EnvironmentScope so that every timestamp is the same known text,
 * and it sets the folder in SetUp and clears it in TearDown because the folder is shared by all
 * logs. The last test checks ErrorTexts, which maps socket and HTTP codes to texts and Qt socket
 * errors to those codes.
 */
#include "TestSupport.h"
#include "engine/ConnectionLog.h"
#include "engine/ErrorTexts.h"
#include "platform/EngineEnvironment.h"
#include "storage/MailDocument.h"

#include <QDir>

#include <QTemporaryDir>
#include <gtest/gtest.h>

class ConnectionLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetFolder is static, so TearDown must reset it or the next test would write into a
        // deleted directory.
        ConnectionLog::SetFolder(dir.path());
    }
    void TearDown() override
    {
        ConnectionLog::SetFolder(QString());
    }
    EnvironmentScope clock{0.0, QDateTime(QDate(2025, 3, 15), QTime(9, 45, 7))};
    QTemporaryDir dir;
    MailDocument doc;
    ConnectionLog log{doc};
};

TEST_F(ConnectionLogTest, EntriesCarryConnectionAndTime)
{
    // A connection number is printed as two digits in brackets before the time; -1 writes the text
    // with no prefix.
    log.Log_Connection(QStringLiteral("> QUIT \r"), 3);
    log.Log_Connection(QStringLiteral("report text\r"), -1);
    log.Log_Connection(QStringLiteral(" ~ Status: Error in document.\r"), 0);
    EXPECT_EQ(doc.logText, QStringLiteral("[03] 3/15 09:45:07 > QUIT \rreport text\r[00] 3/15 09:45:07  ~ Status: Error in document.\r"));
    // logToFile defaults to off here, so nothing is written to the folder.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "file output is off";
}

TEST_F(ConnectionLogTest, DailyFileKeepsEverythingWhileTheViewKeeps500Lines)
{
    doc.logToFile = true;
    for (int i = 0; i < 499; ++i)
        log.Log_Connection(QStringLiteral("line %1\r").arg(i), 1);
    EXPECT_EQ(doc.logText.count(u'\r'), 499);
    // The 500th counted line replaces the view with a note naming the daily file, while that file
    // keeps all 500 lines.
    log.Log_Connection(QStringLiteral("line 499\r"), 1);
    const QString file = ConnectionLog::DailyFile();
    EXPECT_FALSE(QFileInfo(file).fileName().contains(u'/'));
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("Connection log ")));
    EXPECT_EQ(doc.logText, QStringLiteral("[Prior log entries has been saved to file named \"%1\"]\r\r")
                              .arg(QFileInfo(file).fileName()));
    EXPECT_EQ(readFile(file).count('\r'), 500);

    // Without file output the view is emptied without a note; a new run that
    // empties the view resets the count.
    doc.logToFile = false;
    // Emptying the view by hand also resets the line count, so the next 500 lines trigger the trim
    // again.
    doc.logText.clear();
    for (int i = 0; i < 500; ++i)
        log.Log_Connection(QStringLiteral("x\r"), 2);
    // With file output off, the 500th line empties the view and leaves no note.
    EXPECT_TRUE(doc.logText.isEmpty());
    // The report text never empties the view.
    for (int i = 0; i < 600; ++i)
        log.Log_Connection(QStringLiteral("r\r"), -1);
    // Lines logged with -1 are not counted, so 600 of them stay in the view.
    EXPECT_EQ(doc.logText.count(u'\r'), 600);
}

TEST_F(ConnectionLogTest, DailyFileFollowsTheDayAndTheFolder)
{
    doc.logToFile = true;
    log.Log_Connection(QStringLiteral("before midnight\r"), 1);
    const QString first = ConnectionLog::DailyFile();
    // The line is in the file at once; it does not wait for the file to close.
    EXPECT_EQ(readFile(first), "[01] 3/15 09:45:07 before midnight\r") << "in the file before the log closes";

    // A day later the daily file's name changes, so a second file is started.
    clock.advance(24 * 3600 * 1000);
    log.Log_Connection(QStringLiteral("after midnight\r"), 1);
    const QString second = ConnectionLog::DailyFile();
    ASSERT_NE(second, first);
    EXPECT_EQ(readFile(second), "[01] 3/16 09:45:07 after midnight\r");

    QTemporaryDir other;
    ConnectionLog::SetFolder(other.path());
    log.Log_Connection(QStringLiteral("moved\r"), 1);
    log.CloseDailyFile();
    // After CloseDailyFile, the next entry reopens the same day's file in the new folder and
    // appends to it.
    log.Log_Connection(QStringLiteral("reopened\r"), 2);
    EXPECT_EQ(readFile(ConnectionLog::DailyFile()), "[01] 3/16 09:45:07 moved\r[02] 3/16 09:45:07 reopened\r");
    // The earlier folder's file is left as it was.
    EXPECT_EQ(readFile(second), "[01] 3/16 09:45:07 after midnight\r");
}

TEST_F(ConnectionLogTest, MissingFolderGivesTheKeepingNote)
{
    ConnectionLog::SetFolder(QString());
    doc.logToFile = true;
    for (int i = 0; i < 500; ++i)
        log.Log_Connection(QStringLiteral("x\r"), 1);
    // With no folder the view cannot be saved, so the note says that only the last 500 lines are
    // kept.
    EXPECT_EQ(doc.logText, QStringLiteral("[Connection log only keeps track of the last 500 transaction lines]\r\r"));
}

TEST(ErrorTexts, TextsAndSocketCodes)
{
    EXPECT_EQ(ErrorTexts::socketError(-3218), QStringLiteral("No such device."));
    EXPECT_EQ(ErrorTexts::socketError(102), QStringLiteral("Connection dropped."));
    EXPECT_EQ(ErrorTexts::socketError(104), QStringLiteral("Connection dropped."));
    EXPECT_EQ(ErrorTexts::socketError(-3231), QStringLiteral("Broken pipe.  Try again."));
    EXPECT_EQ(ErrorTexts::socketError(7), QString());
    EXPECT_EQ(ErrorTexts::httpError(200), QStringLiteral("Ok - Continue..."));
    EXPECT_EQ(ErrorTexts::httpError(404), QStringLiteral("Not Found"));
    EXPECT_EQ(ErrorTexts::httpError(418), QString());
    EXPECT_EQ(ErrorTexts::SocketErrorCode(QAbstractSocket::RemoteHostClosedError), 102);
    EXPECT_EQ(ErrorTexts::SocketErrorCode(QAbstractSocket::ConnectionRefusedError), -3260);
    EXPECT_EQ(ErrorTexts::SocketErrorCode(QAbstractSocket::SslHandshakeFailedError), 101);
    EXPECT_NE(ErrorTexts::SocketErrorCode(QAbstractSocket::UnknownSocketError), 0);
}
