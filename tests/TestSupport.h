#pragma once
// Helpers shared by the tests.
#include "platform/UserInteraction.h"

#include <QCoreApplication>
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
