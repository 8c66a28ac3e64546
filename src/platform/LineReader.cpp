#include "LineReader.h"

#include <algorithm>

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
    const QByteArray block = m_device->read(m_blockSize);
    if (block.isEmpty()) {
        m_eof = true;
        return false;
    }
    m_buffer = m_buffer.mid(m_pos) + block;
    m_pos = 0;
    return true;
}

bool LineReader::next(QByteArray& line)
{
    for (;;) {
        if (m_skipLeadingLF) {
            if (m_pos >= m_buffer.size() && !fill())
                return false;
            if (m_pos < m_buffer.size()) {
                if (m_buffer[m_pos] == '\n') {
                    ++m_pos;
                    ++m_consumed;
                }
                m_skipLeadingLF = false;
            }
        }
        // Resume the scan where the last block ended, so a very long line
        // costs linear time however many blocks it spans.
        qsizetype end = std::max(m_pos, m_scanned);
        const qsizetype size = m_buffer.size();
        const char* data = m_buffer.constData();
        while (end < size && data[end] != '\r' && data[end] != '\n')
            ++end;
        if (end < size) {
            line = m_buffer.mid(m_pos, end - m_pos);
            m_consumed += end - m_pos + 1;
            if (data[end] == '\r') {
                if (end + 1 < size) {
                    if (data[end + 1] == '\n') {
                        ++end;
                        ++m_consumed;
                    }
                } else {
                    m_skipLeadingLF = true;
                }
            }
            m_pos = end + 1;
            m_scanned = 0;
            return true;
        }
        m_scanned = end - m_pos; // fill() moves the unread rest to index 0
        if (fill())
            continue;
        if (m_pos >= size)
            return false;
        line = m_buffer.mid(m_pos);
        m_consumed += size - m_pos;
        m_pos = size;
        return true;
    }
}
