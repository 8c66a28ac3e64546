/*
 * Splits a device's or a buffer's bytes into lines: next() looks for the nearest CR or LF in the
 * buffer and calls fill() only when neither is left. fill() moves the unread rest to the front and
 * appends one device block. find() keeps a search mark for each character, so bytes already
 * scanned are not searched again, and fill() shifts those marks along with the data. A CR that is
 * the last buffered byte leaves the question of a following LF to the next call, through
 * m_skipLeadingLF. The in-memory constructor starts at the end of input, so fill() never touches
 * the null device there.
 */
#include "LineReader.h"

#include <algorithm>
#include <cstring>

LineReader::LineReader(QIODevice* device, qint64 blockSize)
    : m_device(device), m_blockSize(blockSize > 0 ? blockSize : 1 << 16)
{
}

LineReader::LineReader(const QByteArray& data) : m_blockSize(0), m_buffer(data), m_eof(true)
{
}

bool LineReader::fill()
{
    if (m_eof)
        return false;
    // Move the unread rest to the front in place and read the next block
    // straight behind it: one copy of the rest, none of the block.
    const qsizetype rest = m_buffer.size() - m_pos;
    if (m_pos > 0) {
        if (rest > 0)
            std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(rest));
        m_buffer.truncate(rest);
        // The marks are absolute offsets, so they move back by the same m_pos the data moved;
        // clamping at zero keeps them inside the buffer.
        m_crFrom = std::max<qsizetype>(m_crFrom - m_pos, 0);
        m_lfFrom = std::max<qsizetype>(m_lfFrom - m_pos, 0);
        m_pos = 0;
    }
    const qsizetype needed = rest + qsizetype(m_blockSize);
    // Grow geometrically, so a line spanning many blocks is copied a bounded
    // number of times in all.
    if (m_buffer.capacity() < needed)
        m_buffer.reserve(std::max(needed, 2 * m_buffer.capacity()));
    m_buffer.resize(needed);
    const qint64 got = m_device->read(m_buffer.data() + rest, m_blockSize);
    // A failed read (-1) adds nothing and is reported through readFailed(); a read of zero bytes
    // means the device has ended.
    m_buffer.truncate(rest + std::max<qint64>(got, 0));
    if (got <= 0) {
        m_readFailed = got < 0;
        m_eof = true;
        return false;
    }
    return true;
}

qsizetype LineReader::find(char c, qsizetype& noneBefore)
{
    const qsizetype size = m_buffer.size();
    if (noneBefore < m_pos)
        noneBefore = m_pos;
    if (noneBefore < size) {
        const char* const data = m_buffer.constData();
        const void* hit = std::memchr(data + noneBefore, c, size_t(size - noneBefore));
        noneBefore = hit ? static_cast<const char*>(hit) - data : size;
    }
    return noneBefore;
}

bool LineReader::next(QByteArray& line)
{
    QByteArrayView view;
    if (!next(view))
        return false;
    line = view.toByteArray();
    return true;
}

bool LineReader::next(QByteArrayView& line)
{
    for (;;) {
        if (m_skipLeadingLF) {
            if (m_pos >= m_buffer.size() && !fill())
                return false;
            if (m_pos < m_buffer.size()) {
                if (m_buffer.at(m_pos) == '\n') {
                    ++m_pos;
                    ++m_consumed;
                }
                m_skipLeadingLF = false;
            }
        }
        const qsizetype cr = find('\r', m_crFrom);
        const qsizetype lf = find('\n', m_lfFrom);
        // Whichever line end comes first wins; when there is neither, both equal the buffer size.
        qsizetype end = std::min(cr, lf);
        const qsizetype size = m_buffer.size();
        const char* const data = m_buffer.constData();
        if (end < size) {
            line = QByteArrayView(data + m_pos, end - m_pos);
            m_consumed += end - m_pos + 1;
            if (data[end] == '\r') {
                if (end + 1 < size) {
                    if (data[end + 1] == '\n') {
                        ++end;
                        ++m_consumed;
                    }
                } else {
                    // The LF, if any, has not been read yet: the next call drops it when it
                    // arrives as the first byte.
                    m_skipLeadingLF = true;
                }
            }
            m_pos = end + 1;
            return true;
        }
        if (fill())
            continue;
        const qsizetype left = m_buffer.size();
        if (m_pos >= left)
            return false;
        line = QByteArrayView(m_buffer.constData() + m_pos, left - m_pos);
        m_consumed += left - m_pos;
        m_pos = left;
        m_endedInsideLine = true;
        return true;
    }
}
