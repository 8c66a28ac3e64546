/*
 * Writes one attachment's bytes in uuencode, MacBinary III, BinHex 4.0, AppleSingle or the
 * AppleDouble header file. Every writer takes the data fork through StreamExactly in reads of
 * kReadChunk bytes and returns false on the first short read or refused write. The Mac formats
 * share MacName for the file name, the big-endian appenders for header numbers and Crc16Xmodem for
 * check values. BinHex runs its bytes through BinHexStream, where pack() folds runs, putByte()
 * groups three bytes into four alphabet characters and putChar() breaks lines, collecting text
 * that is handed to the device once the buffer is full.
 */
#include "compose/AttachmentEncoders.h"

#include "platform/Iconv.h"


#include <algorithm>
#include <vector>

namespace attach {

namespace {

/// Reads of about one send chunk; a whole number of 45-byte uuencode lines.
constexpr qint64 kReadChunk = 45 * 1456;
/// Encoded output is handed to the device in pieces of about this size.
constexpr qsizetype kWriteChunk = 65536;

constexpr quint32 kAppleSingleMagic = 0x00051600;
constexpr quint32 kAppleDoubleMagic = 0x00051607;
constexpr quint32 kAppleFormatVersion2 = 0x00020000;
/// "Unknown" in the date entry of the Apple formats.
constexpr quint32 kAppleUnknownDate = 0x80000000;

enum class AppleEntry : quint32 { DataFork = 1, ResourceFork = 2, RealName = 3, FileDates = 8, FinderInfo = 9 };

bool WriteAll(QIODevice& out, const QByteArray& bytes)
{
    return out.write(bytes) == bytes.size();
}

/// Hands exactly `length` bytes of `in` to `take` chunk by chunk. False when
/// the device ends early (the file shrank), fails, or `take` refuses.
template <typename Take>
bool StreamExactly(QIODevice& in, qint64 length, Take&& take)
{
    for (qint64 left = length; left > 0;) {
        // A short read is not an error; the loop reads again for the rest, and only an empty read
        // ends it early. Bytes beyond `length` are left unread.
        const QByteArray chunk = in.read(std::min(left, kReadChunk));
        if (chunk.isEmpty() || !take(chunk))
            return false;
        left -= chunk.size();
    }
    return true;
}

void AppendBigEndian16(QByteArray& to, quint16 value)
{
    // Most significant byte first: 0x1234 appends 0x12 then 0x34.
    to.append(static_cast<char>(value >> 8));
    to.append(static_cast<char>(value & 0xFF));
}

void AppendBigEndian32(QByteArray& to, quint32 value)
{
    AppendBigEndian16(to, static_cast<quint16>(value >> 16));
    AppendBigEndian16(to, static_cast<quint16>(value & 0xFFFF));
}

/// Seconds since `epoch`, or `unknown` for an invalid date.
quint32 SecondsSince(const QDateTime& date, const QDateTime& epoch, quint32 unknown)
{
    if (!date.isValid())
        return unknown;
    // Signed seconds from secsTo are cast to quint32 as they are.
    return static_cast<quint32>(epoch.secsTo(date));
}

const QDateTime& MacEpoch()
{
    static const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

const QDateTime& AppleFormatEpoch()
{
    static const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

/// The name in the Mac's 8-bit set, at most `maxBytes` long and never
/// empty; ":" (the Mac's folder separator) and control characters become
/// "-".
QByteArray MacName(const QString& name, qsizetype maxBytes)
{
    // Replacing first, e.g. "a:b" becomes "a-b"; the cut by left() counts encoded bytes, not
    // characters.
    QString cleaned = name;
    for (QChar& c : cleaned)
        if (c == u':' || c.category() == QChar::Other_Control)
            c = u'-';
    QByteArray bytes = charset::Encode(cleaned, charset::kSystem8Bit).left(maxBytes);
    // Also covers a name that encodes to nothing, so the header always holds at least one name
    // byte.
    if (bytes.isEmpty())
        bytes = "untitled";
    return bytes;
}

char UuChar(int sixBits)
{
    // A zero goes out as "`" rather than a space, which mail may strip.
    return sixBits == 0 ? '`' : static_cast<char>(' ' + sixBits);
}

void AppendUuLine(QByteArray& to, const char* bytes, int length)
{
    // The line starts with its byte count; a full 45-byte line gives one count character, 60 data
    // characters and the newline.
    to.append(UuChar(length));
    for (int i = 0; i < length; i += 3) {
        const auto a = static_cast<quint8>(bytes[i]);
        // A short last group is padded with zero bytes, so a 4-byte line still yields two full
        // groups of four characters.
        const auto b = static_cast<quint8>(i + 1 < length ? bytes[i + 1] : 0);
        const auto c = static_cast<quint8>(i + 2 < length ? bytes[i + 2] : 0);
        to.append(UuChar(a >> 2));
        to.append(UuChar(((a & 0x03) << 4) | (b >> 4)));
        to.append(UuChar(((b & 0x0F) << 2) | (c >> 6)));
        to.append(UuChar(c & 0x3F));
    }
    to.append('\n');
}

/// MacBinary pads each fork to whole 128-byte blocks.
QByteArray BlockPadding(qint64 length)
{
    constexpr qint64 kBlock = 128;
    // A length of 130 gets 126 bytes, 128 gets none and 0 gets none; the outer modulo turns a full
    // block of padding into zero.
    return QByteArray(static_cast<qsizetype>((kBlock - length % kBlock) % kBlock), '\0');
}

/// The BinHex pipeline: run-length packing, then the 6-bit alphabet in
/// 64-column lines. The ":" marks take part in the column count.
class BinHexStream {
public:
    explicit BinHexStream(QIODevice& out) : m_out(out) { m_text.reserve(kWriteChunk + 128); }

    void begin()
    {
        // The banner goes straight into the buffer, while the opening ':' passes through putChar
        // and so counts as the first column.
        m_text = "(This file must be converted with BinHex 4.0)\n\n";
        putChar(':');
    }

    /// One section of the format: its bytes, followed by their CRC.
    void sectionBytes(const QByteArray& bytes)
    {
        // The CRC covers the raw bytes before packing and carries over between calls, so the data
        // fork's chunks form one section with one CRC.
        m_crc = Crc16Xmodem(bytes.constData(), bytes.size(), m_crc);
        for (const char byte : bytes)
            pack(static_cast<quint8>(byte));
    }

    void endSection()
    {
        // The CRC is reset before its own two bytes are packed, so they go out through the same
        // run packing but never enter the next section's CRC.
        const quint16 crc = m_crc;
        m_crc = 0;
        pack(static_cast<quint8>(crc >> 8));
        pack(static_cast<quint8>(crc & 0xFF));
    }

    // Below kWriteChunk nothing is written and true is returned; the buffer is written and emptied
    // only once it is full.
    bool flushIfFull() { return m_text.size() < kWriteChunk || flush(); }

    bool finish()
    {
        // A run still held in pack() must reach putByte before the last group is drained.
        endRun();
        if (m_groupLength > 0) {
            // A last, partial group goes out with only the characters its bits reach.
            const quint32 group = m_group << (8 * (3 - m_groupLength));
            for (int i = 0; i <= m_groupLength; ++i)
                putChar(kAlphabet[(group >> (18 - 6 * i)) & 0x3F]);
        }
        putChar(':');
        m_text.append('\n');
        return flush();
    }

private:
    static constexpr quint8 kRunMarker = 0x90;
    static constexpr int kMaxRun = 255;
    static constexpr int kLineWidth = 64;
    static constexpr char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

    bool flush()
    {
        const bool written = WriteAll(m_out, m_text);
        // The buffer is cleared even when the write failed.
        m_text.clear();
        return written;
    }

    void pack(quint8 byte)
    {
        // The marker byte itself never forms a run: each one goes out escaped.
        if (m_runLength > 0 && byte == m_runByte && byte != kRunMarker && m_runLength < kMaxRun) {
            ++m_runLength;
            return;
        }
        // The previous run is written out before the new byte starts its own run of length 1.
        endRun();
        m_runByte = byte;
        m_runLength = 1;
    }

    void endRun()
    {
        if (m_runLength == 0)
            return;
        // A marker byte is always a run of one and goes out as marker plus a zero count.
        if (m_runByte == kRunMarker) {
            putByte(kRunMarker);
            putByte(0);
        } else if (m_runLength >= 3) {
            putByte(m_runByte);
            putByte(kRunMarker);
            putByte(static_cast<quint8>(m_runLength));
        } else {
            for (int i = 0; i < m_runLength; ++i)
                putByte(m_runByte);
        }
        m_runLength = 0;
    }

    void putByte(quint8 byte)
    {
        m_group = (m_group << 8) | byte;
        if (++m_groupLength < 3)
            return;
        // The 24-bit group is cut into four 6-bit indexes from the top: shifts 18, 12, 6 and 0.
        for (int shift = 18; shift >= 0; shift -= 6)
            putChar(kAlphabet[(m_group >> shift) & 0x3F]);
        m_group = 0;
        m_groupLength = 0;
    }

    void putChar(char c)
    {
        // The break is inserted before the 65th character, so each line holds 64 characters and no
        // empty line follows the last one.
        if (m_column == kLineWidth) {
            m_text.append('\n');
            m_column = 0;
        }
        m_text.append(c);
        ++m_column;
    }

    QIODevice& m_out;
    QByteArray m_text;
    int m_column = 0;
    quint16 m_crc = 0;
    quint8 m_runByte = 0;
    int m_runLength = 0;
    quint32 m_group = 0;
    int m_groupLength = 0;
};

/// Everything of an AppleSingle or AppleDouble file up to its data fork: the
/// header, the entry table and the entries, with a data fork entry (whose
/// bytes the caller appends) only when `withDataFork`.
QByteArray AppleHeader(quint32 magic, const EncoderSource& source, bool withDataFork)
{
    const QByteArray name = MacName(source.name, 255);
    QByteArray dates;
    // The four date fields in order: creation, modification, backup (always unknown) and a fourth
    // filled with the modification time again.
    AppendBigEndian32(dates, SecondsSince(source.created, AppleFormatEpoch(), kAppleUnknownDate));
    AppendBigEndian32(dates, SecondsSince(source.modified, AppleFormatEpoch(), kAppleUnknownDate));
    AppendBigEndian32(dates, kAppleUnknownDate); // never backed up
    AppendBigEndian32(dates, SecondsSince(source.modified, AppleFormatEpoch(), kAppleUnknownDate));

    struct Entry {
        AppleEntry id;
        qint64 length;
    };
    // The data fork entry comes last, so its offset points just past the resource fork, where the
    // caller's streamed bytes land.
    std::vector<Entry> entries{{AppleEntry::RealName, name.size()},
                               {AppleEntry::FileDates, dates.size()},
                               {AppleEntry::FinderInfo, source.mac.finderInfo.size()},
                               {AppleEntry::ResourceFork, source.mac.resourceFork.size()}};
    if (withDataFork)
        entries.push_back({AppleEntry::DataFork, source.dataLength});

    QByteArray header;
    AppendBigEndian32(header, magic);
    AppendBigEndian32(header, kAppleFormatVersion2);
    // 4 + 4 + 16 + 2 = 26 header bytes precede the entry table.
    header.append(16, '\0');
    AppendBigEndian16(header, static_cast<quint16>(entries.size()));
    constexpr qint64 kEntrySize = 12;
    // The first entry's bytes start after the table: with five entries, 26 + 5 × 12 = 86.
    qint64 offset = header.size() + kEntrySize * static_cast<qint64>(entries.size());
    for (const Entry& entry : entries) {
        AppendBigEndian32(header, static_cast<quint32>(entry.id));
        AppendBigEndian32(header, static_cast<quint32>(offset));
        AppendBigEndian32(header, static_cast<quint32>(entry.length));
        offset += entry.length;
    }
    header += name;
    header += dates;
    header += source.mac.finderInfo;
    header += source.mac.resourceFork;
    return header;
}

} // namespace

quint16 Crc16Xmodem(const char* bytes, qsizetype length, quint16 crc)
{
    for (qsizetype i = 0; i < length; ++i) {
        // Each byte is folded into the high half and shifted out bit by bit; feeding a buffer in
        // pieces, each call passing the last result, gives the same value as one call over the
        // whole.
        crc ^= static_cast<quint16>(static_cast<quint8>(bytes[i]) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return crc;
}

QByteArray UuencodeName(const QString& name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        // Escaping keeps the name unambiguous on the begin line: a"b becomes a\"b.
        if (c == u'"' || c == u'\\')
            cleaned += u'\\';
        cleaned += c.category() == QChar::Other_Control ? QChar(u' ') : c;
    }
    return cleaned.toUtf8();
}

bool WriteUuencode(const QString& name, QIODevice& data, QIODevice& out)
{
    constexpr int kLineBytes = 45;
    QByteArray text = "begin 644 " + UuencodeName(name) + '\n';
    QByteArray pending;
    for (;;) {
        const QByteArray chunk = data.read(kReadChunk);
        // An empty read while the device is not at its end counts as a read failure; an empty read
        // at the end means the data is used up.
        if (chunk.isEmpty() && !data.atEnd())
            return false;
        pending += chunk;
        // An empty read at the end marks the last pass, the only one that may write a line shorter
        // than 45 bytes.
        const bool last = chunk.isEmpty();
        qsizetype at = 0;
        // On the last pass `at` can run past the end: with 50 pending bytes, lines of 45 and 5
        // leave at = 90.
        for (; pending.size() - at >= kLineBytes || (last && at < pending.size()); at += kLineBytes)
            AppendUuLine(text, pending.constData() + at,
                         static_cast<int>(std::min<qsizetype>(kLineBytes, pending.size() - at)));
        // The min() keeps the overrun `at` from removing more than pending holds.
        pending.remove(0, std::min(at, pending.size()));
        if (last)
            break;
        // Text is written once per chunk; the last pass writes nothing here so the closing lines
        // go out with it below. An empty file gives only the begin line, "`" and "end".
        if (!WriteAll(out, text))
            return false;
        text.clear();
    }
    text += "`\nend\n";
    return WriteAll(out, text);
}

bool WriteMacBinary(const EncoderSource& source, QIODevice& out)
{
    // At most 63 name bytes, which fill header bytes 2 to 64 after the length byte.
    const QByteArray name = MacName(source.name, 63);
    const QByteArray& finder = source.mac.finderInfo;
    QByteArray header(128, '\0');
    header[1] = static_cast<char>(name.size());
    header.replace(2, name.size(), name);
    // Header bytes come from Finder information bytes 0 to 9, 10 to 15, 24 and 25.
    header.replace(65, 8, finder.left(8));                          // type, creator
    header[73] = finder.at(8);                                      // Finder flags, high byte
    header.replace(75, 6, finder.mid(10, 6));                       // location, folder
    QByteArray numbers;
    AppendBigEndian32(numbers, static_cast<quint32>(source.dataLength));
    AppendBigEndian32(numbers, static_cast<quint32>(source.mac.resourceFork.size()));
    // Unknown dates become 0 here, not kAppleUnknownDate as in the Apple formats.
    AppendBigEndian32(numbers, SecondsSince(source.created, MacEpoch(), 0));
    AppendBigEndian32(numbers, SecondsSince(source.modified, MacEpoch(), 0));
    header.replace(83, numbers.size(), numbers);
    header[101] = finder.at(9);                                     // Finder flags, low byte
    header.replace(102, 4, "mBIN");
    header[106] = finder.at(24);                                    // script
    header[107] = finder.at(25);                                    // extended flags
    header[122] = static_cast<char>(130);                           // written as version III
    header[123] = static_cast<char>(129);                           // readable from version II on
    // The check value covers header bytes 0 to 123 and is stored big-endian in bytes 124 and 125.
    const quint16 crc = Crc16Xmodem(header.constData(), 124);
    header[124] = static_cast<char>(crc >> 8);
    header[125] = static_cast<char>(crc & 0xFF);

    if (!WriteAll(out, header))
        return false;
    if (!StreamExactly(*source.dataFork, source.dataLength, [&](const QByteArray& chunk) { return WriteAll(out, chunk); }))
        return false;
    // The resource fork is held in memory; it and both paddings go out in one write after the
    // streamed data fork.
    return WriteAll(out, BlockPadding(source.dataLength) + source.mac.resourceFork +
                             BlockPadding(source.mac.resourceFork.size()));
}

bool WriteBinHex(const EncoderSource& source, QIODevice& out)
{
    const QByteArray name = MacName(source.name, 63);
    QByteArray header;
    // The BinHex header section: name length, name, version byte, type and creator, Finder flags,
    // then both fork lengths.
    header.append(static_cast<char>(name.size()));
    header += name;
    header.append('\0'); // version
    header += source.mac.finderInfo.left(8);
    header += source.mac.finderInfo.mid(8, 2);
    AppendBigEndian32(header, static_cast<quint32>(source.dataLength));
    AppendBigEndian32(header, static_cast<quint32>(source.mac.resourceFork.size()));

    BinHexStream stream(out);
    stream.begin();
    stream.sectionBytes(header);
    stream.endSection();
    // The data fork is one section over all its chunks; the buffer is written out whenever it has
    // filled.
    if (!StreamExactly(*source.dataFork, source.dataLength, [&](const QByteArray& chunk) {
            stream.sectionBytes(chunk);
            return stream.flushIfFull();
        }))
        return false;
    stream.endSection();
    // The resource fork section is written even when empty, so a section of only its CRC still
    // follows.
    stream.sectionBytes(source.mac.resourceFork);
    stream.endSection();
    return stream.finish();
}

bool WriteAppleSingle(const EncoderSource& source, QIODevice& out)
{
    if (!WriteAll(out, AppleHeader(kAppleSingleMagic, source, true)))
        return false;
    // AppleSingle keeps the data fork entry, which lies at the end, so the data is streamed right
    // after the header.
    return StreamExactly(*source.dataFork, source.dataLength, [&](const QByteArray& chunk) { return WriteAll(out, chunk); });
}

bool WriteAppleDoubleHeader(const EncoderSource& source, QIODevice& out)
{
    return WriteAll(out, AppleHeader(kAppleDoubleMagic, source, false));
}

} // namespace attach
