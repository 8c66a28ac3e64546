#pragma once
// Folds many requests for the same view update into few runs.
//
// A run keeps changing the document many thousand times a second (a status
// per recipient, a log line per command); redrawing after each change
// would cost more than the sending itself. The first request after a quiet
// spell runs the update at the next turn of the event loop, so a single
// edit shows at once; further requests within `period` ms of the last run
// are folded into one run when the period is over.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class ThrottledCall : public QObject {
public:
    /// `period` is in the engine's time (Environment::timerInterval).
    ThrottledCall(int period, std::function<void()> update, QObject* parent);

    /// The update will run, soon.
    void request();
    /// Runs a requested update now (before a change it must not miss).
    void flush();
    bool isPending() const { return m_timer.isActive(); }

private:
    void run();

    int m_period;
    std::function<void()> m_update;
    QTimer m_timer;
    QElapsedTimer m_sinceRun;
};
