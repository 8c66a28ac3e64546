#pragma once
// Character storage for the recipient list: many short texts in a few large
// blocks.
//
// A list of 100,000 recipients holds millions of characters. One heap
// string per row costs an allocation each and spreads the rows over fresh
// pages one small piece at a time; loading such a list spent more time in
// the allocator and in page faults than in reading the file. The arena hands
// out space from large blocks instead, and a text it handed out never moves:
// blocks are freed only all at once. Its owner reports the space it stops
// using (release()), so that it can tell when copying the live texts into a
// fresh arena is worth it.

#include <QChar>
#include <QStringView>
#include <memory>
#include <utility>
#include <vector>

namespace recipients {

class TextArena {
public:
    /// Space for `units` UTF-16 units for the caller to fill. It stays valid
    /// and in place until clear() or the arena's end.
    QChar* allocate(qsizetype units);
    /// A copy of `text` in the arena, valid as long as allocate()'s space.
    QStringView store(QStringView text);
    /// Makes the next `units` units come from one block, so a loader that
    /// knows its size ahead gets one block instead of a growing series.
    void reserve(qsizetype units);
    /// Reports `units` handed out earlier as no longer used.
    void release(qsizetype units) { m_released += units; }
    /// Units handed out and not released.
    qsizetype live() const { return m_handedOut - m_released; }
    /// Once more than half of what was handed out is released, and that is
    /// enough to bother, moves the live texts to a fresh arena:
    /// `moveTexts(TextArena& fresh)` must store every live text in `fresh`
    /// and point its holder at the copy; then `fresh` takes this arena's
    /// place and every text of the old one becomes invalid.
    template <typename MoveTexts>
    void compactWhenWorthIt(MoveTexts&& moveTexts)
    {
        if (!worthCompacting())
            return;
        TextArena fresh;
        fresh.reserve(live());
        moveTexts(fresh);
        *this = std::move(fresh);
    }
    /// Frees every block; every text handed out becomes invalid.
    void clear();

private:
    bool worthCompacting() const;
    void addBlock(qsizetype units);

    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    char16_t* m_next = nullptr;
    qsizetype m_left = 0;
    qsizetype m_handedOut = 0;
    qsizetype m_released = 0;
};

} // namespace recipients
