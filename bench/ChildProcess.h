#pragma once
// A tool run beside a benchmark, outside Qt's event loop.
//
// QProcess watches its child through a descriptor in the event loop, so
// every poll of a run being measured would also poll the sink's process.
// The application has no such child; a plain spawn keeps the benchmark's
// loop what the application's is, and wait4() tells the child's own CPU.

#include <QByteArray>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    /// Starts `program` with `args`, its output on the benchmark's own
    /// stdout and stderr; false when it could not be started.
    bool start(const QString& program, const QStringList& args)
    {
        std::vector<QByteArray> bytes{program.toLocal8Bit()};
        for (const QString& a : args)
            bytes.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
            return true;
        m_pid = 0;
        return false;
    }

    /// True while the child runs; a child that has ended is reaped.
    bool running()
    {
        if (m_pid <= 0)
            return false;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0)
            return true;
        m_pid = 0;
        return false;
    }

    /// Waits for the child to end. Returns its exit code, or -1 when a
    /// signal ended it; its user+sys time lands in `cpuSeconds`.
    int wait(double* cpuSeconds = nullptr)
    {
        if (m_pid <= 0)
            return -1;
        int status = 0;
        rusage usage{};
        pid_t done;
        do
            done = wait4(m_pid, &status, 0, &usage);
        while (done < 0 && errno == EINTR);
        m_pid = 0;
        if (cpuSeconds)
            *cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// Ends a child that is still running, and reaps it.
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        wait();
    }

private:
    static double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

    pid_t m_pid = 0;
};
