#pragma once
// Quitting without a window: the open documents are asked to close one
// after the other, in the order they were opened, and the first one that
// stays open ends the quit. The application supplies the documents; each
// asks its own questions (unsaved changes, a changed list file) when it is
// asked to close.

#include <QList>
#include <functional>

class QuitRound {
public:
    /// Asks a document to close; false when it stays open. A document that
    /// has closed meanwhile answers true.
    using CloseRequest = std::function<bool()>;

    /// Asks `documents` in turn; the ones after a document that stays open
    /// are not asked. True when every one closed: the application is then
    /// quitting for good. A quit chosen while a round still waits for an
    /// answer is refused: the first round's questions are still open.
    bool closeInTurn(const QList<CloseRequest>& documents);

    /// A round is asking, or has closed every document: windows closing now
    /// close for the quit (the application shows nothing in their place).
    bool isQuitting() const { return m_state != State::Idle; }

private:
    enum class State { Idle, Asking, Quitting };
    State m_state = State::Idle;
};
