// Shared main of every test executable: a Qt application object, a private
// HOME and XDG folders so no test touches the user's files, and GoogleTest.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#if defined(BRV_TEST_SHELL_APP)
#include "ShellApplication.h"
using TestApp = ShellApplication;
#elif defined(BRV_TEST_GUI)
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace {

// A test that hangs fails on its own after two minutes, naming itself, so a
// stuck conversation costs one test instead of the whole program's time-out.
constexpr unsigned kTestTimeLimitSeconds = 120;
char gRunningTest[512] = "";

void testTimedOut(int)
{
    static const char prefix[] = "\n*** Test ran longer than 120 s: ";
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    ignored = write(STDERR_FILENO, gRunningTest, strlen(gRunningTest));
    ignored = write(STDERR_FILENO, "\n", 1);
    _exit(124);
}

class TimeLimit : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        snprintf(gRunningTest, sizeof gRunningTest, "%s.%s", test.test_suite_name(), test.name());
        alarm(kTestTimeLimitSeconds);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { alarm(0); }
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    TestApp app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    signal(SIGALRM, testTimedOut);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TimeLimit);
    return RUN_ALL_TESTS();
}
