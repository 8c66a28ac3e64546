/*
 * Asks the close requests in order, stopping at the first refusal, and keeps the round's state.
 */
#include "QuitRound.h"

bool QuitRound::closeInTurn(const QList<CloseRequest>& documents)
{
    if (m_state == State::Asking)
        return false;
    m_state = State::Asking;
    for (const CloseRequest& close : documents) {
        if (!close()) {
            m_state = State::Idle;
            return false;
        }
    }
    m_state = State::Quitting;
    return true;
}
