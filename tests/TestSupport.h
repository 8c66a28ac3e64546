#pragma once
// Helpers shared by the tests.
#include "platform/EngineEnvironment.h"
#include "platform/UserInteraction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <QDeadlineTimer>
#include <QString>
#include <deque>
#include <functional>
#include <ostream>
#include <vector>

/// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

/// The whole file at `path`. A file that cannot be read fails the test and
/// reads as empty: every caller expects the file to be there.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

/// Makes `bytes` the whole file at `path`, creating its folder if need be.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

/// Answers alerts from a queue of button indices (the default button when
/// the queue is empty), and records what was asked and how often it beeped.
class ScriptedUser : public UserInteraction {
public:
    ScriptedUser() { UserInteraction::install(this); }
    ~ScriptedUser() override { UserInteraction::install(nullptr); }
    void beep() override { ++beeps; }
    int ask(const Alert& alert) override
    {
        asked.push_back(alert);
        if (alert.beeps)
            ++beeps;
        if (answers.empty())
            return alert.defaultButton;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<int> answers;
    std::vector<Alert> asked;
    int beeps = 0;
};

/// Lets this process write no file beyond `bytes` while it lives: writes
/// then fail half-way, as on a full disk, and that even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

/// A test clock (see engine::ScaledEnvironment) installed while it lives.
/// The destructor puts back the clock it found, so a failed ASSERT, which
/// leaves the test early, leaves no clock that no longer exists, and a
/// scope inside another gives the outer clock back.
class EnvironmentScope : public engine::ScaledEnvironment {
public:
    explicit EnvironmentScope(double speed, const QDateTime& start = QDateTime(QDate(2026, 3, 15), QTime(9, 45)))
        : ScaledEnvironment(start, speed), m_previous(engine::Environment::install(this))
    {
    }
    ~EnvironmentScope() override { engine::Environment::install(m_previous); }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    engine::Environment* m_previous;
};

/// Source and build folders of the project, for fixtures and tools.
inline QString sourceDir() { return qEnvironmentVariable("BRV_SOURCE_DIR"); }
inline QString binaryDir() { return qEnvironmentVariable("BRV_BINARY_DIR"); }

// Readable QString values in GoogleTest failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

/// Skips a test whose outside tool is missing on a developer's machine. In
/// CI (CI set) every tool is installed by scripts/install-deps, so a missing
/// one fails the test instead of hiding a broken install step behind a skip.
#define BRV_REQUIRE_TOOL(available, what)                                                              \
    do {                                                                                               \
        if (!(available)) {                                                                            \
            if (qEnvironmentVariableIsSet("CI"))                                                       \
                FAIL() << what << " is missing";                                                       \
            GTEST_SKIP() << what << " is missing";                                                     \
        }                                                                                              \
    } while (0)
