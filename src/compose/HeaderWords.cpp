/*
 * Turns header values into RFC 2047 encoded words and folded lines, and turns encoded words back
 * into text. On the sending side EncodeHeaderValue chooses between the whole value from
 * IsoQuotedPrintableEncode, a FoldAtWhiteSpace result and EncodedWordLines, all of which build
 * words through qEscape, qWord and bWord once CharsetHolding has chosen the set. On the reading
 * side both Internet_ISOStringDecode overloads hand text holding encoded words to decodeWords,
 * which calls decodeWord for each regex match. The only shared state is that compiled regex, built
 * once.
 */
#include "HeaderWords.h"

#include "QuotedPrintable.h"
#include "platform/Text.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include <vector>

namespace compose {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// A byte that a Q word in `place` may hold as it is (a blank becomes "_").
bool keptInQWord(unsigned char b, WordPlace place)
{
    // Kept here; qWord turns it into "_", or it stays a blank when encodeWhole returns the bytes
    // bare.
    if (b == ' ')
        return true;
    if (place == WordPlace::Phrase)
        return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '!' || b == '*'
            || b == '+' || b == '/' || b == '-';
    // Outside a phrase every printable ASCII byte stays except "=", which starts an escape, "_",
    // which stands for a blank, and "?", which ends the word.
    return b > 32 && b < 127 && b != '=' && b != '_' && b != '?';
}

// Q form of converted bytes, blanks still blanks.
QByteArray qEscape(const QByteArray& bytes, WordPlace place)
{
    QByteArray out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Example: byte 0xE9 gives "=E9": the high nibble 14 picks "E" from kHex and the low
        // nibble 9 picks "9".
        if (!keptInQWord(b, place)) {
            out.append('=');
            out.append(kHex[b >> 4]);
            out.append(kHex[b & 0xF]);
        } else {
            out.append(char(b));
        }
    }
    return out;
}

bool usesQWords(const MailCharset& cs)
{
    // UTF-16 always takes the B form, even in a set marked ASCII-based.
    return cs.Prefs_ASCIIbased && !IsUtf16(cs);
}

QByteArray qWord(const MailCharset& cs, const QByteArray& escaped)
{
    // Blanks become "_" only after escaping; a literal "_" was already escaped as "=5F" in either
    // place, so a reader cannot confuse the two.
    return "=?" + cs.Prefs_CharSet.toLatin1() + "?Q?" + QByteArray(escaped).replace(' ', '_') + "?=";
}

QByteArray bWord(const MailCharset& cs, const ConvertedText& converted)
{
    return "=?" + cs.Prefs_CharSet.toLatin1() + "?B?" + converted.bytes().toBase64() + "?=";
}

QByteArray encodeWhole(const MailCharset& cs, const QString& text, WordPlace place)
{
    // ASCII needs no word in any set: a reader shows it as it stands.
    if (text::IsAscii(text))
        return text.toLatin1();
    // A set that cannot hold the text is replaced here, so the charset named in the word is `set`,
    // not `cs`.
    const MailCharset set = CharsetHolding(cs, text);
    const ConvertedText converted = ConvertString(set, text);
    if (!usesQWords(set))
        return bWord(set, converted);
    const QByteArray escaped = qEscape(converted.bytes(), place);
    // When no byte needed escaping, the bytes go out bare, blanks still blanks, rather than as a
    // word.
    return escaped.contains('=') ? qWord(set, escaped) : escaped;
}

QByteArray wordFor(const MailCharset& cs, const QString& piece, WordPlace place)
{
    const ConvertedText converted = ConvertString(cs, piece);
    // Unlike encodeWhole this always yields a word, even for ASCII, so each piece of
    // EncodedWordLines has the same form; `cs` is already the set chosen for the whole value.
    return usesQWords(cs) ? qWord(cs, qEscape(converted.bytes(), place)) : bWord(cs, converted);
}

} // namespace

QByteArray IsoQuotedPrintableEncode(const MailCharset& cs, const QString& text, bool perWord, WordPlace place)
{
    if (!perWord)
        return encodeWhole(cs, text, place);
    QByteArrayList words;
    // Runs of blanks give empty words, which stay empty, so joining with single blanks puts every
    // blank back; "a  é" gives "a", "" and a word for "é".
    for (const QString& word : text.split(u' '))
        words.append(encodeWhole(cs, word, place));
    return words.join(' ');
}

QByteArray ShortestEncodedWord(const MailCharset& cs, const QString& text)
{
    const MailCharset set = CharsetHolding(cs, text);
    const ConvertedText converted = ConvertString(set, text);
    QByteArray b = bWord(set, converted);
    if (!usesQWords(set))
        return b;
    QByteArray q = qWord(set, qEscape(converted.bytes(), WordPlace::Phrase));
    // Ties go to the Q form.
    return q.size() <= b.size() ? q : b;
}

QByteArray EncodeHeaderValue(const MailCharset& cs, const QString& value, qsizetype prefixLength, qsizetype suffixLength)
{
    QByteArray whole = IsoQuotedPrintableEncode(cs, value);
    // A non-ASCII value stays one word only within 75 octets and a 78-octet line: a 9-octet
    // "Subject: " and a 60-octet word make 69, which fits.
    if (!text::IsAscii(value)) {
        // An encoded word has no blank to fold at; a long one is cut into
        // words that keep the lines short.
        if (whole.size() <= kMaxEncodedWord && prefixLength + whole.size() + suffixLength <= kFoldedHeaderLine)
            return whole;
        return EncodedWordLines(cs, value, WordPlace::Text, prefixLength);
    }
    // An ASCII line up to 998 octets stays unfolded even past 78.
    if (prefixLength + whole.size() + suffixLength <= kMaxHeaderLine)
        return whole;
    if (std::optional<QByteArray> folded = FoldAtWhiteSpace(whole, prefixLength, suffixLength))
        return *std::move(folded);
    return EncodedWordLines(cs, value, WordPlace::Text, prefixLength);
}

// Example: prefixLength 10, a 120-octet value with fold points at 50 and 90: 130 is over 78; point
// 50 gives 60 and fits, 90 gives 100 and does not, so the first line ends before offset 50; the
// remaining 70 octets fit, and the loop ends.
std::optional<QByteArray> FoldAtWhiteSpace(const QByteArray& value, qsizetype prefixLength, qsizetype suffixLength)
{
    constexpr qsizetype kFoldedLine = kFoldedHeaderLine;
    const auto isWsp = [](char c) { return c == ' ' || c == '\t'; };
    // Trailing blanks are skipped so no fold point lies among them.
    qsizetype lastText = value.size() - 1;
    while (lastText >= 0 && isWsp(value[lastText]))
        --lastText;
    // Folding before the last blank of a run keeps the run whole when the
    // line is unfolded, and a continuation line is never white space alone.
    std::vector<qsizetype> points;
    // Starting at 1 keeps the first line from being empty; a point is a blank followed by a
    // non-blank, before the last text octet.
    for (qsizetype i = 1; i < lastText; ++i)
        if (isWsp(value[i]) && !isWsp(value[i + 1]))
            points.push_back(i);

    QByteArray out;
    qsizetype start = 0;
    qsizetype used = prefixLength; // octets on the line before `start`
    size_t next = 0;               // first fold point after `start`
    while (used + (value.size() - start) + suffixLength > kFoldedLine) {
        // A point equal to `start` is the blank that now opens the line; cutting there again would
        // leave an empty line.
        while (next < points.size() && points[next] <= start)
            ++next;
        qsizetype cut = -1;
        for (size_t k = next; k < points.size() && used + (points[k] - start) <= kFoldedLine; ++k)
            cut = points[k];
        // No point keeps the line within 78, so the nearest one is taken and a longer line
        // accepted.
        if (cut < 0 && next < points.size())
            cut = points[next];
        // Without a usable point the rest stays on one line if that keeps within 998; otherwise
        // the value cannot be folded within the limit.
        if (cut < 0 || used + (cut - start) > kMaxHeaderLine) {
            if (used + (value.size() - start) + suffixLength <= kMaxHeaderLine)
                break;
            return std::nullopt;
        }
        // The CRLF goes before the blank, which opens the next line, so removing the CRLF on
        // unfolding gives back the value unchanged.
        out += value.mid(start, cut - start) + "\r\n";
        start = cut;
        // A continuation line has no prefix; its leading blank is counted in `cut - start` in the
        // next round.
        used = 0;
    }
    out += value.mid(start);
    return out;
}

QByteArray EncodedWordLines(const MailCharset& document, const QString& value, WordPlace place, qsizetype prefixLength)
{
    // One set for the whole value, so every word names the same charset.
    const MailCharset cs = CharsetHolding(document, value);
    QByteArrayList words;
    qsizetype start = 0;
    // The first word shares its line with the field name.
    qsizetype longest = std::min(kMaxEncodedWord, kFoldedHeaderLine - prefixLength);
    // Each round makes one word; if `prefixLength` leaves less room than one character's word
    // needs, that character still forms the first word.
    while (start < value.size()) {
        // Grow the piece one character (not one UTF-16 unit) at a time while
        // its word still fits; a single character always makes a word.
        auto nextBoundary = [&](qsizetype at) {
            // A surrogate pair is one step; a lone high surrogate at the end is one unit.
            return at + (value[at].isHighSurrogate() && at + 1 < value.size() ? 2 : 1);
        };
        qsizetype end = nextBoundary(start);
        QByteArray word = wordFor(cs, value.mid(start, end - start), place);
        while (end < value.size()) {
            const qsizetype next = nextBoundary(end);
            // The whole piece is re-encoded each step because base64 and stateful sets make a
            // word's length more than the sum of its characters.
            QByteArray longer = wordFor(cs, value.mid(start, next - start), place);
            if (longer.size() > longest)
                break;
            word = std::move(longer);
            end = next;
        }
        words.append(word);
        start = end;
        // Later words start their own line after "\r\n ", so only the 75-octet limit applies; a
        // blank plus 75 stays within 78.
        longest = kMaxEncodedWord;
    }
    return words.join("\r\n ");
}


namespace {

// "=?charset?mode?payload?=" with the fields of RFC 2047 (no blanks, no "?").
const QRegularExpression& encodedWord()
{
    // The payload may be empty; no field holds blanks or "?", so one match never spans two words.
    static const QRegularExpression re(QStringLiteral(R"(=\?([^?\s]+)\?([^?\s]+)\?([^?\s]*)\?=)"));
    return re;
}

// The decoded text of one word, or nullopt when it must stay as it is.
std::optional<QString> decodeWord(const QRegularExpressionMatch& m)
{
    // RFC 2231 may add a language: "charset*language".
    const QString charsetName = m.captured(1).section(u'*', 0, 0);
    // A charset the lookup does not know leaves the word as it is.
    const std::optional<compose::TextEncoding> enc = compose::LookupInternetCharset(charsetName);
    if (!enc)
        return std::nullopt;
    const QString mode = m.captured(2).toUpper();
    QByteArray payload = m.captured(3).toLatin1();
    // "_" becomes a blank before the "=XX" escapes are read, so "=5F" still decodes to a literal
    // "_".
    if (mode == u"Q")
        return enc->decode(QuotedPrintable::QuotedPrintableDecode(payload.replace('_', ' ')));
    if (mode == u"B")
        return enc->decode(QByteArray::fromBase64(payload));
    return std::nullopt;
}

QString decodeWords(QString text)
{
    // Closes a word cut off before its "?=" so it can still match: "=?UTF-8?Q?abc" becomes
    // "=?UTF-8?Q?abc?=".
    if (text.contains(u"=?") && !text.contains(u"?="))
        text.append(u"?=");
    QString out;
    qsizetype copied = 0;
    bool lastWasDecoded = false;
    for (const QRegularExpressionMatch& m : encodedWord().globalMatch(text)) {
        const std::optional<QString> decoded = decodeWord(m);
        QStringView gap = QStringView(text).sliced(copied, m.capturedStart() - copied);
        // White space alone between two decoded words is dropped as folding; any other gap, or one
        // beside a word left as it is, is copied.
        if (!(decoded && lastWasDecoded && gap.trimmed().isEmpty()))
            out.append(gap);
        // A word that cannot be decoded is copied whole, delimiters included.
        out.append(decoded ? *decoded : m.captured());
        copied = m.capturedEnd();
        lastWasDecoded = decoded.has_value();
    }
    out.append(QStringView(text).sliced(copied));
    return out;
}

} // namespace

QString Internet_ISOStringDecode(const QByteArray& text, bool decodeWords_, bool decodeQP, QStringView charsetName)
{
    const std::optional<compose::TextEncoding> enc = compose::LookupInternetCharset(charsetName);
    // With an unknown set the escapes are decoded and the bytes read as Latin-1, whatever the
    // flags.
    if (!enc)
        return QString::fromLatin1(QuotedPrintable::QuotedPrintableDecode(text));
    if (!decodeWords_ || !text.contains('='))
        return enc->decode(text);
    // "=" without encoded-word delimiters is read as quoted-printable only when `decodeQP` asks.
    if (!text.contains("=?") && !text.contains("?="))
        return enc->decode(decodeQP ? QuotedPrintable::QuotedPrintableDecode(text) : text);
    // The text is converted to Unicode first, and the words are found in that.
    return decodeWords(enc->decode(text));
}

QString Internet_ISOStringDecode(const QString& text, bool decodeWords_, bool decodeQP)
{
    if (!decodeWords_ || !text.contains(u'='))
        return text;
    if (!text.contains(u"=?") && !text.contains(u"?=")) {
        if (!decodeQP)
            return text;
        // Escapes are decoded on the UTF-8 form, so the "=XX" bytes are read back as UTF-8.
        return QString::fromUtf8(QuotedPrintable::QuotedPrintableDecode(text.toUtf8()));
    }
    return decodeWords(text);
}

} // namespace compose
