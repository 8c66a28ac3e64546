#pragma once
// The three timers of an SMTP connection, owned by its conversation: the
// inactivity time-out that reconnects a silent connection a few times and
// finally gives it up, the pause between groups of recipients, and the
// one-second countdown of that pause in the status line. Each acts on the
// conversation it was made for (TargetSocket). Every period goes through
// Environment::current().timerInterval() so tests can shrink time.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace engine {

class SmtpConversation;

class IdleTimeout : public QObject {
    Q_OBJECT
public:
    explicit IdleTimeout(SmtpConversation* conversation);

    /// Starts the period anew from now. `showsLife` clears the conversation's
    /// hasTimedOut; the time-out's own reconnect passes false so a writer
    /// still sees that the connection went silent.
    void Reset(bool showsLife = true);
    void Stop();

    bool isActive() const { return m_timer.isActive(); }

    SmtpConversation* TargetSocket = nullptr;
    int Retries = 0;

private:
    /// The timer went off: the time-out fires when the period has passed
    /// since the last Reset, else the timer waits out the rest.
    void Expired();
    void Action();
    void arm(qint64 intervalMs);

    // A busy connection resets several times per message. Restarting a
    // timer each time costs a timer registration; a Reset only notes the
    // time, and the timer, armed once, checks it when it goes off.
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lifeAt = 0;     // m_clock time of the last Reset
    qint64 m_intervalMs = 0; // the real period of the last Reset (scaled)
    qint64 m_armedUntil = 0; // m_clock time at which the timer goes off
    int m_periodMs = 0;      // the period as specified, before scaling
};

class GroupPause : public QObject {
    Q_OBJECT
public:
    explicit GroupPause(SmtpConversation* conversation);

    /// Arms the pause once with `periodMs`.
    void Start(qint64 periodMs);
    void Stop();
    bool isActive() const { return m_timer.isActive(); }

    SmtpConversation* TargetSocket = nullptr;

private:
    void Action();
    QTimer m_timer;
};

class GroupPauseCountdown : public QObject {
    Q_OBJECT
public:
    explicit GroupPauseCountdown(SmtpConversation* conversation);

    void Start();
    void Stop();
    bool isActive() const { return m_timer.isActive(); }

    int Remaining = 0;
    SmtpConversation* TargetSocket = nullptr;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Current = 0;

private:
    void Tick();
    QTimer m_timer;
};

} // namespace engine
