#pragma once
// One injectable source of time, timer periods and the engine's constants.
//
// The engine never reads the system clock or hard-codes a period: it asks
// Environment::current(). Production uses the real clock; a test installs a
// ScaledEnvironment that starts at a pinned moment and runs its clock N times
// faster, dividing every timer period by N, so a twelve-minute time-out
// sequence runs in seconds.

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <limits>

namespace engine {

/// Connection constants fixed by the application at start-up (not user
/// settings; they are never stored in the preferences file).
struct Constants {
    int Prefs_SMTPTimeOut = 120000;  ///< ms of silence before a connection times out
    int Prefs_SMTPRetries = 5;       ///< reconnects after time-outs before giving up
    int Prefs_SMTPChunkSize = 65536; ///< bytes per message-writer chunk
    int Prefs_SMTPSendWait = 0;      ///< ms to wait between chunks
    int MaxConnections = 50;         ///< highest connection number a document keeps
};

class Environment {
public:
    virtual ~Environment() = default;

    /// Local wall-clock time.
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    /// The second now() falls in, as seconds since the epoch: a cheap way to
    /// tell that now() has moved on, since the system clock answers it
    /// without working out the local time. A clock that overrides now()
    /// overrides this with it, or the log's time stamps keep the real second.
    virtual qint64 currentSecond() const { return QDateTime::currentSecsSinceEpoch(); }

    /// The real timer interval for a period the system specifies in ms.
    virtual int timerInterval(qint64 specifiedMs) const
    {
        return int(std::clamp<qint64>(specifiedMs, 0, std::numeric_limits<int>::max()));
    }

    Constants constants;

    /// The environment in force; a default one unless a test installed another.
    static Environment& current();
    /// Lets the C library keep the local time zone it has read. Without a TZ
    /// variable glibc looks at /etc/localtime again on every clock reading,
    /// which a run does for every log line and message. Call once at start,
    /// before any thread exists; a TZ already set is left alone.
    static void KeepLocalTimeZone();
    /// Installs `env` (not owned) or, with nullptr, the default again;
    /// returns the one installed before (nullptr for the default).
    static Environment* install(Environment* env);
};

/// A clock that starts at `start` and runs `speed` times faster than real
/// time, with timer periods shortened by the same factor. Speed 0 stops the
/// clock at `start` and keeps the periods.
class ScaledEnvironment : public Environment {
public:
    ScaledEnvironment(const QDateTime& start, double speed) : m_start(start), m_speed(speed)
    {
        m_elapsed.start();
    }

    QDateTime now() const override
    {
        return m_start.addMSecs(qint64(double(m_elapsed.elapsed()) * m_speed) + m_offsetMs);
    }
    qint64 currentSecond() const override { return now().toSecsSinceEpoch(); }
    int timerInterval(qint64 specifiedMs) const override
    {
        // A stopped clock (speed 0) pins the time but leaves periods as they are.
        return Environment::timerInterval(m_speed > 0 ? qint64(double(specifiedMs) / m_speed) : specifiedMs);
    }
    /// Moves the clock forward by `ms` of its own time.
    void advance(qint64 ms) { m_offsetMs += ms; }

private:
    QDateTime m_start;
    double m_speed;
    QElapsedTimer m_elapsed;
    qint64 m_offsetMs = 0;
};

} // namespace engine
