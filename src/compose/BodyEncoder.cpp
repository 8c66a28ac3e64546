#include "BodyEncoder.h"

#include "compose/QuotedPrintable.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace compose {

namespace {

// Shorter lines cost little to encode; looking them up would cost as much.
constexpr qsizetype kShortestLearnt = 16;
// Lines that share a key are told apart by comparing them; a few per key
// keep that cheap even for a body of near-identical rows.
constexpr int kLinesPerKey = 4;

/// Where the line starting at `from` ends: the first CR or LF, or `n`.
qsizetype lineEnd(const char16_t* text, qsizetype from, qsizetype n)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16('\r');
    const __m128i lf = _mm_set1_epi16('\n');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const unsigned hits = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf))));
        if (hits)
            return i + __builtin_ctz(hits) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (text[i] == u'\r' || text[i] == u'\n')
            break;
    }
    return i;
}

/// Where the line after the line end at `end` starts (CR LF is one line end).
qsizetype nextLine(const char16_t* text, qsizetype end, qsizetype n)
{
    return text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n' ? end + 2 : end + 1;
}

/// A key from the length and a few characters at the start, middle and end
/// (lines of at least kShortestLearnt characters), so a lookup does not read
/// the whole line.
quint64 lineKey(QStringView line)
{
    const qsizetype n = line.size();
    quint64 h = 14695981039346656037ull ^ quint64(n);
    const auto mix = [&](qsizetype from) {
        for (qsizetype i = from; i < from + 4; ++i)
            h = (h ^ line[i].unicode()) * 1099511628211ull;
    };
    mix(0);
    mix(n / 2 - 2);
    mix(n - 4);
    return h;
}

} // namespace

bool SendsSevenBit(const MailCharset& charset)
{
    return charset.hasConverter && charset.ISOEncoding.iconvName() == "ISO-2022-JP";
}

BodyEncoder::BodyEncoder(const MailCharset& charset)
    : m_charset(charset), m_lineByLine(!charset.hasConverter || charset.ISOEncoding.convertsByCharacter()),
      m_sevenBit(SendsSevenBit(charset))
{
}

void BodyEncoder::learnLines(QStringView text)
{
    if (!m_lineByLine)
        return;
    const char16_t* d = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype at = 0; at < n;) {
        const qsizetype end = lineEnd(d, at, n);
        const QStringView line(d + at, end - at);
        if (line.size() >= kShortestLearnt && !line.contains(u'[') && !known(line)) {
            int* link = &m_firstWithKey.try_emplace(lineKey(line), -1).first->second;
            int sameKey = 0;
            for (; *link >= 0; ++sameKey)
                link = &m_lines[size_t(*link)].next;
            if (sameKey < kLinesPerKey) {
                const QString lineText = line.toString();
                QByteArray encoded = encode(lineText); // while the chain still ends at a line that exists
                *link = int(m_lines.size());
                m_lines.push_back({lineText, std::move(encoded)});
            }
        }
        if (end == n)
            break;
        at = nextLine(d, end, n);
    }
}

const QByteArray* BodyEncoder::known(QStringView line) const
{
    if (line.size() < kShortestLearnt)
        return nullptr;
    const auto found = m_firstWithKey.find(lineKey(line));
    if (found == m_firstWithKey.end())
        return nullptr;
    for (int i = found->second; i >= 0; i = m_lines[size_t(i)].next) {
        const KnownLine& k = m_lines[size_t(i)];
        if (QStringView(k.text) == line)
            return &k.encoded;
    }
    return nullptr;
}

void BodyEncoder::appendWhole(QByteArray& out, const QString& text) const
{
    if (!m_sevenBit) {
        QuotedPrintable::QuotedPrintableAppend(out, ConvertString(m_charset, text));
        return;
    }
    // Line by line, so each line ends in ASCII and an overlong one can be
    // cut into pieces that each are whole text of the set.
    const QString lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(u'\n', u'\r');
    bool first = true;
    for (const QString& line : lines.split(u'\r')) {
        if (!first)
            out += "\r\n";
        first = false;
        QByteArray bytes = ConvertString(m_charset, line).bytes();
        if (bytes.size() <= kLongestSevenBitLine) {
            out += bytes;
            continue;
        }
        // A piece of a tenth of the limit in characters stays within it
        // whatever escapes the set adds.
        constexpr qsizetype kPiece = kLongestSevenBitLine / 10;
        for (qsizetype at = 0; at < line.size();) {
            qsizetype end = std::min(line.size(), at + kPiece);
            if (end < line.size() && line[end].isLowSurrogate())
                --end;
            out += ConvertString(m_charset, line.mid(at, end - at)).bytes();
            at = end;
            if (at < line.size())
                out += "\r\n";
        }
    }
}

void BodyEncoder::append(QByteArray& out, const QString& text) const
{
    if (m_lines.empty()) {
        appendWhole(out, text);
        return;
    }
    // Quoted-printable ends every line with CRLF whatever its line end was,
    // and a line's bytes do not depend on the lines around it: known lines
    // are copied, and the runs of lines between them are encoded together.
    const auto* d = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    qsizetype pending = 0; // start of the lines not written yet
    for (qsizetype at = 0;;) {
        const qsizetype end = lineEnd(d, at, n);
        if (const QByteArray* encoded = known(QStringView(d + at, end - at))) {
            // The run before ends with its line end, which it writes as CRLF.
            if (pending < at)
                appendWhole(out, text.mid(pending, at - pending));
            out += *encoded;
            if (end < n)
                out += "\r\n";
            pending = end < n ? nextLine(d, end, n) : n;
        }
        if (end == n)
            break;
        at = nextLine(d, end, n);
    }
    if (pending < n)
        appendWhole(out, pending == 0 ? text : text.mid(pending));
}

QByteArray BodyEncoder::encode(const QString& text) const
{
    QByteArray out;
    append(out, text);
    return out;
}

} // namespace compose
