#include "TextArena.h"

#include "platform/HeapReuse.h"

#include <algorithm>
#include <cstring>

namespace recipients {

namespace {
// The first block is small (a list of a few rows stays small); each later
// block is as large as everything handed out so far, up to the cap, so a
// growing list needs only a few dozen blocks.
constexpr qsizetype kFirstBlock = 16 * 1024;
constexpr qsizetype kLargestBlock = 8 * 1024 * 1024;
// Released space below this is not worth a copy of the list.
constexpr qsizetype kCompactFrom = 1024 * 1024;
} // namespace

void TextArena::addBlock(qsizetype units)
{
    // Not value-initialised: the pages of a block stay untouched, and cost
    // no memory, until a text is written into them.
    m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(units)));
    m_next = m_blocks.back().get();
    m_left = units;
    heap::PreferLargePages(m_next, size_t(units) * sizeof(char16_t));
}

QChar* TextArena::allocate(qsizetype units)
{
    if (units > m_left)
        addBlock(std::max(units, std::clamp(m_handedOut, kFirstBlock, kLargestBlock)));
    QChar* const at = reinterpret_cast<QChar*>(m_next);
    m_next += units;
    m_left -= units;
    m_handedOut += units;
    return at;
}

QStringView TextArena::store(QStringView text)
{
    QChar* const at = allocate(text.size());
    if (!text.isEmpty())
        std::memcpy(at, text.data(), size_t(text.size()) * sizeof(QChar));
    return QStringView(at, text.size());
}

void TextArena::reserve(qsizetype units)
{
    if (units > m_left)
        addBlock(units);
}

bool TextArena::worthCompacting() const
{
    return m_released >= kCompactFrom && m_released > live();
}

void TextArena::clear()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_next = nullptr;
    m_left = 0;
    m_handedOut = 0;
    m_released = 0;
}

} // namespace recipients
