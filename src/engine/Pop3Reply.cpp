/*
 * Buffers server bytes up to a limit and pulls out the first "+OK" or "-ERR" line, discarding the
 * lines before it and the bytes after it.
 */
#include "engine/Pop3Reply.h"

#include "engine/ErrorTexts.h"
#include "platform/Text.h"

namespace engine {

bool Pop3ReplyReader::add(QByteArrayView bytes)
{
    m_buffer += bytes;
    // The limit is checked after appending, so one piece that crosses it drops everything held.
    if (m_buffer.size() <= ErrorTexts::kMaxReplyBytes)
        return true;
    m_buffer.clear();
    return false;
}

std::optional<Pop3Answer> Pop3ReplyReader::takeAnswer()
{
    for (;;) {
        const qsizetype end = m_buffer.indexOf("\r\n");
        if (end < 0)
            return std::nullopt;
        const QString line = QString::fromUtf8(m_buffer.left(end));
        m_buffer.remove(0, end + 2);
        // The first word is the text before the first blank, compared without regard to letter
        // case.
        const QString word = line.section(u' ', 0, 0);
        const bool ok = text::Equal(word, u"+OK");
        if (ok || text::Equal(word, u"-ERR")) {
            // The rest of the buffer goes, even complete lines.
            m_buffer.clear();
            return Pop3Answer{ok, line};
        }
    }
}

} // namespace engine
