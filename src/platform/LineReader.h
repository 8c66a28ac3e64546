#pragma once
// Splits a byte stream into lines at CR, LF or CR LF.
//
// QIODevice::readLine splits only at LF, and the system's own files end their
// lines with a lone CR, so every reader goes through this class. It reads the
// device in blocks and keeps the "a CR may be followed by an LF" state across
// block boundaries, so a CR LF split between two reads is still one line end.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

class LineReader {
public:
    /// Reads from `device` (not owned), which must be open for reading.
    explicit LineReader(QIODevice* device, qint64 blockSize = 1 << 16);
    /// Reads from a buffer held in memory.
    explicit LineReader(const QByteArray& data);

    /// Next line without its line end; false at the end of the input. A last
    /// line without a line end is returned; an input ending in a line end has
    /// no empty line after it.
    bool next(QByteArray& line);
    /// The same without a copy: `line` points into the reader's buffer and
    /// stays valid only until the next call or the reader's end.
    bool next(QByteArrayView& line);

    /// Bytes consumed so far, line ends included (for progress displays).
    qint64 position() const { return m_consumed; }
    /// The last line returned had no line end: the input stopped inside it
    /// (for a file that always ends its lines, a sign it was cut off).
    bool endedInsideLine() const { return m_endedInsideLine; }
    /// Reading the device failed; next() then ended early as if at the end.
    bool readFailed() const { return m_readFailed; }

private:
    bool fill();
    qsizetype find(char c, qsizetype& noneBefore);

    QIODevice* m_device = nullptr;
    qint64 m_blockSize;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    // No CR in [m_pos, m_crFrom) and no LF in [m_pos, m_lfFrom): each search
    // resumes where the last one stopped, so an input with only one kind of
    // line end, or a line spanning many blocks, is still scanned once.
    qsizetype m_crFrom = 0;
    qsizetype m_lfFrom = 0;
    qint64 m_consumed = 0;
    bool m_skipLeadingLF = false; // the last line ended in CR at a block end
    bool m_eof = false;
    bool m_endedInsideLine = false;
    bool m_readFailed = false;
};
