#include "QuotedPrintable.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QuotedPrintable {

namespace {

constexpr int kMaxLine = 76;
constexpr char kHex[] = "0123456789ABCDEF";

/// How a byte is written: as it is, as "=XX" (also the period, so no line
/// can start with a bare one), as it is unless it ends the line (blank,
/// tab), or not at all (a line end where line ends are ASCII).
enum ByteClass : unsigned char { Literal, Escaped, Blank, LineEnd };

constexpr std::array<ByteClass, 256> makeClasses(bool asciiLineEnds)
{
    std::array<ByteClass, 256> classes{};
    for (int b = 0; b < 256; ++b)
        classes[size_t(b)] = b >= 33 && b <= 126 && b != '=' ? Literal : Escaped;
    classes[' '] = Blank;
    classes['\t'] = Blank;
    classes['.'] = Escaped;
    if (asciiLineEnds) {
        classes['\r'] = LineEnd;
        classes['\n'] = LineEnd;
    }
    return classes;
}
constexpr std::array<ByteClass, 256> kAsciiLines = makeClasses(true);
constexpr std::array<ByteClass, 256> kEmbeddedLines = makeClasses(false);

char* putEscaped(char* out, unsigned char b)
{
    out[0] = '=';
    out[1] = kHex[b >> 4];
    out[2] = kHex[b & 0xF];
    return out + 3;
}

#if defined(__SSE2__)
/// Bit i set when byte i of the 16 at `p` is not written as it is (control
/// characters including tab and line ends, bytes from 127 on, "=", ".").
unsigned specialBytes(const unsigned char* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed: bytes from 128 on are negative, so they count as below 32.
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(32));
    const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(127)), _mm_cmpeq_epi8(v, _mm_set1_epi8('='))),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(low, marks)));
}
#endif

/// Encodes one line of the input starting at `line` (up to a line end or
/// `end`) into `out`; returns where the output ends and sets `lineEnd` to
/// where the line stopped. A soft break comes before a byte that would pass
/// column 75, unless the rest of the line fits within the 76 columns.
char* encodeLine(char* out, const unsigned char* line, const unsigned char* end,
                 const std::array<ByteClass, 256>& classes, const unsigned char*& lineEnd)
{
    // Columns of the whole line; blanks and tabs take three at its end,
    // where transports may strip them.
    qsizetype rest = 0;
    const unsigned char* p = line;
    while (p < end) {
        const ByteClass c = classes[*p];
        if (c == LineEnd)
            break;
        rest += c == Escaped ? 3 : 1;
        ++p;
    }
    lineEnd = p;
    const qsizetype n = p - line;
    if (n > 0 && classes[line[n - 1]] == Blank)
        rest += 2;

    const auto put = [&](qsizetype i) -> int {
        const unsigned char b = line[i];
        switch (classes[b]) {
        case Literal:
            *out++ = char(b);
            return 1;
        case Blank:
            if (i + 1 < n) {
                *out++ = char(b);
                return 1;
            }
            break;
        case Escaped:
        case LineEnd:
            break;
        }
        out = putEscaped(out, b);
        return 3;
    };

    qsizetype column = 0;
    qsizetype i = 0;
    while (i < n) {
        // Up to column 72 no byte can need a break.
        while (i < n && column <= kMaxLine - 1 - 3) {
#if defined(__SSE2__)
            // Sixteen bytes written as they are, when they all fit before
            // column 76 and the line's last byte (a blank there is escaped)
            // is not among them. The plain bytes before a special one may
            // have passed column 72, so the column is checked again.
            if (column + 16 <= kMaxLine - 1 && i + 16 < n) {
                const unsigned special = specialBytes(line + i);
                const int plain = special ? __builtin_ctz(special) : 16;
                std::memcpy(out, line + i, 16);
                out += plain;
                i += plain;
                column += plain;
                rest -= plain;
                if (plain > 0)
                    continue;
            }
#endif
            const int w = put(i++);
            column += w;
            rest -= w;
        }
        if (i == n)
            break;
        if (column + rest <= kMaxLine) {
            // The rest fits on this line: no more breaks.
            while (i < n)
                put(i++);
            break;
        }
        const ByteClass c = classes[line[i]];
        const int w = c == Escaped || (c == Blank && i + 1 == n) ? 3 : 1;
        if (column + w > kMaxLine - 1) {
            out[0] = '=';
            out[1] = '\r';
            out[2] = '\n';
            out += 3;
            column = 0;
        }
        put(i++);
        column += w;
        rest -= w;
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

void QuotedPrintableAppend(QByteArray& out, const compose::ConvertedText& text)
{
    const QByteArray& bytes = text.bytes();
    if (bytes.isEmpty())
        return;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* const end = in + bytes.size();
    const bool asciiLineEnds = text.lineEnds() == compose::ConvertedText::LineEnds::Ascii;
    const std::array<ByteClass, 256>& classes = asciiLineEnds ? kAsciiLines : kEmbeddedLines;
    // Every byte as "=XX", a soft break for every 73 columns or more, and
    // room for one block of sixteen written ahead.
    const qsizetype start = out.size();
    out.resize(start + 3 * bytes.size() + 3 * bytes.size() / 24 + 32);
    char* at = out.data() + start;
    const unsigned char* p = in;
    while (true) {
        const unsigned char* lineEnd = nullptr;
        at = encodeLine(at, p, end, classes, lineEnd);
        if (lineEnd == end)
            break;
        at[0] = '\r';
        at[1] = '\n';
        at += 2;
        p = lineEnd + 1;
        if (*lineEnd == '\r' && p < end && *p == '\n')
            ++p;
    }
    out.truncate(at - out.constData());
}

QByteArray QuotedPrintableEncode(const compose::ConvertedText& text)
{
    QByteArray out;
    QuotedPrintableAppend(out, text);
    return out;
}

QByteArray QuotedPrintableDecode(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out.append(c);
            continue;
        }
        if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (i + 1 < text.size() && text[i + 1] == '\n') {
            i += 1;
        } else if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace QuotedPrintable
