#include "StopSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end for the handler: writing is all a signal handler may do
// safely here.
int s_writeEnd = -1;
struct sigaction s_previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

extern "C" void onStopSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals()
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no pipe: the default actions stay, as without this class
    s_writeEnd = m_pipe[1];
    auto* notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::onRequest);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The handler goes after its first call, so a second request takes the
    // default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < 2; ++i) {
        sigaction(kSignals[i], nullptr, &s_previous[i]);
        // A signal ignored from the start (a command started in the
        // background by a script) stays ignored.
        if (s_previous[i].sa_handler != SIG_IGN)
            sigaction(kSignals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals()
{
    if (m_pipe[0] < 0)
        return;
    for (int i = 0; i < 2; ++i)
        sigaction(kSignals[i], &s_previous[i], nullptr);
    s_writeEnd = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void StopSignals::onRequest()
{
    char bytes[16];
    while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
    // Both signals share one handler and one reset: after either, the
    // other takes its default action too.
    for (int i = 0; i < 2; ++i)
        sigaction(kSignals[i], &s_previous[i], nullptr);
    Q_EMIT stopRequested();
}
