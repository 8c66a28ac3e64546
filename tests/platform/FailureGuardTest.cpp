/*
 * Checks that guarded runs a callable and returns false after logging one of four known exception
 * kinds, returns true when nothing is thrown, and rethrows any other exception. It also checks the
 * single log file that these calls leave in the folder set by errorlog::SetFolder. A second test
 * checks that the scaled engine environment shortens its timers but leaves its constants as they
 * are.
 */
#include "TestSupport.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(FailureGuard, LogsEachKindWithItsPlace)
{
    QTemporaryDir dir;
    errorlog::SetFolder(dir.path());
    // With the clock fixed by this scope, the first log line must begin with the unpadded month
    // and day and the padded time.
    EnvironmentScope clock(1.0, QDateTime(QDate(2025, 3, 5), QTime(9, 4, 7)));

    EXPECT_FALSE(guarded("[Dlg_Mail] Mail_Send (method)", [] { throw NilObjectError("x"); }));
    EXPECT_FALSE(guarded("[SMTP_Finish] Action (event)", [] { throw std::out_of_range("x"); }));
    EXPECT_FALSE(guarded("[A] B (method)", [] { throw TypeMismatchError("x"); }));
    EXPECT_FALSE(guarded("[A] C (method)", [] { throw std::bad_cast(); }));
    EXPECT_TRUE(guarded("[A] D (method)", [] {}));
    // This is not one of the four logged kinds, so it leaves guarded and writes no line, which is
    // why four lines are expected below and not five.
    EXPECT_THROW(guarded("[A] E (method)", [] { throw std::runtime_error("other"); }), std::runtime_error);

    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_FALSE(files[0].contains(u'/'));
    EXPECT_TRUE(files[0].startsWith("Error Log "));
    QFile log(QDir(dir.path()).filePath(files[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Each entry ends in CR, so splitting on CR and skipping empty parts gives one item per entry.
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\r', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "3/5 09:04:07 [Dlg_Mail] Mail_Send (method) - Nil Object Exception");
    EXPECT_TRUE(lines[1].endsWith("[SMTP_Finish] Action (event) - Out of Bounds Exception"));
    EXPECT_TRUE(lines[2].endsWith(" - Type Mismatch Exception"));
    EXPECT_TRUE(lines[3].endsWith(" - Illegal cast Exception"));

    // Resets the log folder before the temporary folder is deleted at the end of the scope.
    errorlog::SetFolder(QString());
}

TEST(EngineEnvironment, ScaledClockShrinksPeriods)
{
    engine::ScaledEnvironment fast(QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 1000.0);
    // At a factor of 1000, a period of 120000 shrinks to 120, while the constants below keep their
    // unscaled values.
    EXPECT_EQ(fast.timerInterval(120000), 120);
    fast.advance(60000);
    EXPECT_GE(fast.now(), QDateTime(QDate(2025, 1, 1), QTime(0, 1)));
    EXPECT_EQ(fast.constants.Prefs_SMTPTimeOut, 120000);
    EXPECT_EQ(fast.constants.Prefs_SMTPRetries, 5);
    EXPECT_EQ(fast.constants.Prefs_SMTPChunkSize, 65536);
    EXPECT_EQ(fast.constants.MaxConnections, 50);
}
