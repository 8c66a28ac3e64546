/*
 * Checks that an exception thrown from an event handler is caught by the application object,
 * written as one line to a log file, and that event delivery then goes on. The error log is
 * pointed at a temporary folder, and the environment scope fixes the clock, so the logged date and
 * time can be compared exactly.
 */
#include "ShellApplication.h"
#include "TestSupport.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// An object whose event handler fails the way a forgotten null check does.
class FailingReceiver : public QObject {
public:
    int handled = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw NilObjectError("no window");
        ++handled;
        return QObject::event(e);
    }
};
} // namespace

TEST(ShellApplication, AFailureNoHandlerCaughtIsLoggedAndTheProgramGoesOn)
{
    ASSERT_NE(qobject_cast<ShellApplication*>(QCoreApplication::instance()), nullptr);
    QTemporaryDir dir;
    errorlog::SetFolder(dir.path());
    EnvironmentScope clock(1.0, QDateTime(QDate(2025, 3, 5), QTime(9, 4, 7)));

    FailingReceiver receiver;
    QEvent failing(QEvent::User);
    // The handler throws before reaching QObject::event, so the test expects sendEvent to return
    // normally and report the event as not handled.
    EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &failing));
    // The loop keeps delivering afterwards.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(QEvent::User + 1)));
    QCoreApplication::sendPostedEvents(&receiver);
    // handled only counts events that got past the throw, so 1 means the posted User+1 event was
    // delivered after the failure.
    EXPECT_EQ(receiver.handled, 1);

    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile log(QDir(dir.path()).filePath(files[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), "3/5 09:04:07 [Main] UnhandledException (event) - Nil Object Exception\r");

    // Clearing the folder stops later tests from logging into this temporary folder, which
    // QTemporaryDir removes when the test ends.
    errorlog::SetFolder(QString());
}
