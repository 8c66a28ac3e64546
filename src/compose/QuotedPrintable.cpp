#include "QuotedPrintable.h"


namespace QuotedPrintable {

namespace {

constexpr int kMaxLine = 76;
constexpr char kHex[] = "0123456789ABCDEF";

void appendEscaped(QByteArray& out, unsigned char b)
{
    out.append('=');
    out.append(kHex[b >> 4]);
    out.append(kHex[b & 0xF]);
}

// One hard line (no line end in it) with soft breaks as needed.
void encodeLine(QByteArray& out, QByteArrayView line)
{
    const qsizetype n = line.size();
    // Encoded width of a byte: blanks stay literal except at the end of the
    // line, where transports may strip them.
    const auto width = [&](qsizetype i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b == ' ' || b == '\t')
            return i + 1 < n ? 1 : 3;
        return b >= 33 && b <= 126 && b != '=' ? 1 : 3;
    };
    // The width still to come lets the last piece use the whole line when it
    // no longer needs a soft break.
    qsizetype rest = 0;
    for (qsizetype i = 0; i < n; ++i)
        rest += width(i);

    int column = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const int w = width(i);
        if (column + w > kMaxLine - 1 && column + rest > kMaxLine) {
            out.append("=\r\n");
            column = 0;
        }
        if (w == 1)
            out.append(line[i]);
        else
            appendEscaped(out, static_cast<unsigned char>(line[i]));
        column += w;
        rest -= w;
    }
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

QByteArray QuotedPrintableEncode(const compose::ConvertedText& text)
{
    const QByteArray& bytes = text.bytes();
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 4 + 8);
    if (text.lineEnds() == compose::ConvertedText::LineEnds::Embedded) {
        encodeLine(out, bytes);
    } else {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= bytes.size(); ++i) {
            if (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n')
                continue;
            encodeLine(out, QByteArrayView(bytes).sliced(start, i - start));
            if (i == bytes.size())
                break;
            out.append("\r\n");
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    return out.replace(".", "=2E");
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
