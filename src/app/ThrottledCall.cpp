/*
 * Uses one single-shot timer and a clock started at the last run. request schedules the update for
 * whatever is left of the period, flush runs a pending update at once, and run restarts the clock
 * before calling the update.
 */
#include "ThrottledCall.h"

#include "platform/EngineEnvironment.h"

#include <algorithm>

ThrottledCall::ThrottledCall(int period, std::function<void()> update, QObject* parent)
    : QObject(parent), m_period(period), m_update(std::move(update))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ThrottledCall::run);
}

void ThrottledCall::request()
{
    if (m_timer.isActive())
        return;
    const qint64 period = engine::Environment::current().timerInterval(m_period);
    // Example: with a period of 100 and the last run 30 ms ago, it waits 70 ms; if there was no
    // run yet, or the last one was 150 ms ago, it waits 0.
    const qint64 wait = m_sinceRun.isValid() ? std::max<qint64>(0, period - m_sinceRun.elapsed()) : 0;
    m_timer.start(int(wait));
}

void ThrottledCall::flush()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    run();
}

void ThrottledCall::run()
{
    m_sinceRun.start();
    m_update();
}
