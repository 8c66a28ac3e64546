#pragma once
// Gives the event loop a turn from the long loops of the layout commands
// that the document window runs on its body (justify, centre, align right,
// soft wrap), so that the window stays responsive and the cancel keys are
// noticed. The functions the message writer calls while composing never
// take a turn: composing runs on the connections' event loop, and a turn
// there could let a connection start another message under the one being
// written.

#include "platform/UserInteraction.h"

#include <QCoreApplication>

namespace compose_detail {

class LoopTurn {
public:
    /// Called once per step of a loop. Letting events run for every single
    /// step would cost more than the text work itself, so a turn is given
    /// every few hundred steps.
    void step()
    {
        if (++m_steps % kStepsPerTurn != 0)
            return;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }

    static bool cancelled() { return UserInteraction::current().cancelRequested; }

private:
    static constexpr int kStepsPerTurn = 256;
    int m_steps = 0;
};

} // namespace compose_detail
