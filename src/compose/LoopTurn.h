#pragma once
// Gives the event loop a turn from the long loops of the text functions, so
// that a window stays responsive while a large body is laid out and the
// cancel keys are noticed.

#include "platform/UserInteraction.h"

#include <QCoreApplication>
#include <QThread>

namespace compose_detail {

class LoopTurn {
public:
    /// Called once per line, word, piece or tag. Letting events run for every
    /// single step would cost more than the text work itself, so a turn is
    /// given every few hundred steps; only the GUI thread runs events here,
    /// because the message writer calls these functions from its worker.
    void step()
    {
        if (++m_steps % kStepsPerTurn != 0)
            return;
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            QCoreApplication::processEvents();
    }

    static bool cancelled() { return UserInteraction::current().cancelRequested; }

private:
    static constexpr int kStepsPerTurn = 256;
    int m_steps = 0;
};

} // namespace compose_detail
