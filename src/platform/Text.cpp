#include "Text.h"

#include <QLocale>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text {

namespace {
constexpr Qt::CaseSensitivity CI = Qt::CaseInsensitive;

bool isTrimmable(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

char16_t lowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Case-insensitive search, much faster than QString's own when the needle
// starts with a character that has no other case ("[", "<", "{", a digit,
// punctuation): only places where that character stands are compared
// ignoring case. Tags and markers all start that way, and bodies are
// searched for them many times per message. Most such places (every "<" of
// an HTML text) fail on the next character, so an ASCII character there is
// ruled out without the full compare; a non-ASCII one may fold to ASCII
// (the Kelvin sign to "k") and is always compared.
qsizetype indexOfCI(QStringView s, QStringView find, qsizetype from)
{
    if (find.isEmpty() || from < 0)
        return s.indexOf(find, from, CI);
    const QChar first = find.front();
    if (first.toLower() != first || first.toUpper() != first || first.toCaseFolded() != first
        || first.unicode() >= 0x80)
        return s.indexOf(find, from, CI);
    if (find.size() == 1)
        return s.indexOf(first, from);

    const char16_t* data = s.utf16();
    const qsizetype n = s.size();
    const qsizetype last = n - find.size(); // last place the needle can start
    const QStringView rest = find.mid(1);
    const char16_t second = rest.front().unicode();
    const bool asciiSecond = second < 0x80;
    const char16_t secondLower = lowerAscii(second);
    const char16_t secondUpper = secondLower >= u'a' && secondLower <= u'z' ? char16_t(secondLower - 32) : secondLower;
    const auto matchesAt = [&](qsizetype at) {
        const char16_t c = data[at + 1];
        if (asciiSecond && c < 0x80 && lowerAscii(c) != secondLower)
            return false;
        return s.mid(at + 1, rest.size()).compare(rest, CI) == 0;
    };

    qsizetype at = from;
    while (at <= last) {
#if defined(__SSE2__)
        // Eight places at a time: the first character, followed by either
        // case of the second or by a non-ASCII character.
        if (at + 9 <= n) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
            __m128i hits = _mm_cmpeq_epi16(here, _mm_set1_epi16(short(first.unicode())));
            if (asciiSecond) {
                const __m128i nonAscii = _mm_cmpeq_epi16(_mm_and_si128(next, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
                const __m128i seconds = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(next, _mm_set1_epi16(short(secondLower))),
                                                                  _mm_cmpeq_epi16(next, _mm_set1_epi16(short(secondUpper)))),
                                                     _mm_andnot_si128(nonAscii, _mm_set1_epi16(-1)));
                hits = _mm_and_si128(hits, seconds);
            }
            const unsigned mask = unsigned(_mm_movemask_epi8(hits));
            if (mask == 0) {
                at += 8;
                continue;
            }
            const qsizetype hit = at + qsizetype(__builtin_ctz(mask) / 2);
            if (hit > last)
                return -1;
            if (matchesAt(hit))
                return hit;
            at = hit + 1;
            continue;
        }
#endif
        if (data[at] == first.unicode() && matchesAt(at))
            return at;
        ++at;
    }
    return -1;
}
} // namespace

qsizetype IndexOf(QStringView s, QStringView find, qsizetype from)
{
    return indexOfCI(s, find, from);
}

QStringList Split(const QString& s, const QString& sep)
{
    if (sep.isEmpty())
        return {s};
    QStringList parts;
    qsizetype from = 0;
    for (qsizetype at = indexOfCI(s, sep, 0); at >= 0; at = indexOfCI(s, sep, from)) {
        parts << s.mid(from, at - from);
        from = at + sep.size();
    }
    parts << s.mid(from);
    return parts;
}

QString NthField(const QString& s, const QString& sep, int n)
{
    if (n < 1)
        return {};
    if (sep.isEmpty())
        return n == 1 ? s : QString();
    qsizetype from = 0;
    for (int field = 1; field < n; ++field) {
        const qsizetype at = indexOfCI(s, sep, from);
        if (at < 0)
            return {};
        from = at + sep.size();
    }
    const qsizetype end = indexOfCI(s, sep, from);
    return end < 0 ? s.mid(from) : s.mid(from, end - from);
}

int CountFields(const QString& s, const QString& sep)
{
    if (s.isEmpty())
        return 0;
    if (sep.isEmpty())
        return 1;
    int fields = 1;
    for (qsizetype at = indexOfCI(s, sep, 0); at >= 0; at = indexOfCI(s, sep, at + sep.size()))
        ++fields;
    return fields;
}

int InStr(int start, const QString& s, const QString& find)
{
    if (start < 1)
        start = 1;
    if (start > s.size() + (find.isEmpty() ? 0 : 1))
        return 0;
    const qsizetype at = indexOfCI(s, find, start - 1);
    return at < 0 ? 0 : int(at) + 1;
}

bool Contains(const QString& s, const QString& find)
{
    return indexOfCI(s, find, 0) >= 0;
}

QString ReplaceAll(const QString& s, const QString& find, const QString& with)
{
    if (find.isEmpty())
        return s;
    qsizetype at = indexOfCI(s, find, 0);
    if (at < 0)
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    while (at >= 0) {
        out += QStringView(s).mid(from, at - from);
        out += with;
        from = at + find.size();
        at = indexOfCI(s, find, from);
    }
    out += QStringView(s).mid(from);
    return out;
}

bool Equal(QStringView a, QStringView b)
{
    return a.compare(b, CI) == 0;
}

int Compare(QStringView a, QStringView b)
{
    return a.compare(b, CI);
}

QString Trim(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isTrimmable(s[begin]))
        ++begin;
    while (end > begin && isTrimmable(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

double Val(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    const qsizetype begin = i;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        ++i;
    bool digits = false;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
        ++i;
        digits = true;
    }
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (i < s.size() && s[i].unicode() >= '0' && s[i].unicode() <= '9') {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    // An exponent counts only when digits follow it.
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == u'-' || s[j] == u'+'))
            ++j;
        if (j < s.size() && s[j].unicode() >= '0' && s[j].unicode() <= '9') {
            while (j < s.size() && s[j].unicode() >= '0' && s[j].unicode() <= '9')
                ++j;
            i = j;
        }
    }
    bool ok = false;
    const double v = QStringView(s).mid(begin, i - begin).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

long long IntVal(const QString& s)
{
    const double d = Val(s);
    if (d > 2e9)
        return 2000000000LL;
    if (d < -2e9)
        return -2000000000LL;
    return (long long)d;
}

QString TitleCase(const QString& s)
{
    QString out;
    out.reserve(s.size());
    bool startOfWord = true;
    for (const QChar c : s) {
        if (c.isLetter()) {
            out += startOfWord ? c.toUpper() : c.toLower();
            startOfWord = false;
        } else {
            out += c;
            startOfWord = c != u'\'';
        }
    }
    return out;
}

QString BlankControls(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() < 32)
            c = u' ';
    return out;
}

QString ToCR(const QString& s)
{
    QString out = s;
    out.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    out.replace(u'\n', u'\r');
    return out;
}

QString FormatPattern(double value, const QString& pattern)
{
    const QLocale locale = QLocale::system();
    const qsizetype dot = pattern.indexOf(u'.');
    const QString intPattern = dot < 0 ? pattern : pattern.left(dot);
    const QString fracPattern = dot < 0 ? QString() : pattern.mid(dot + 1);

    // Every digit place from the first "0" on is always shown ("0#" -> 05).
    int minIntDigits = 0;
    bool forced = false;
    for (const QChar c : intPattern) {
        forced = forced || c == u'0';
        if (forced && (c == u'0' || c == u'#'))
            ++minIntDigits;
    }
    const bool grouping = intPattern.contains(u',');
    int fracDigits = 0;
    int minFracDigits = 0;
    for (const QChar c : fracPattern) {
        if (c == u'0' || c == u'#')
            ++fracDigits;
        if (c == u'0')
            minFracDigits = fracDigits;
    }

    const bool negative = value < 0;
    const double scale = std::pow(10.0, fracDigits);
    // Round half away from zero at the last shown decimal.
    const double scaled = std::floor(std::fabs(value) * scale + 0.5);
    const double intPart = std::floor(scaled / scale);
    long long frac = (long long)(scaled - intPart * scale);

    QString intDigits = intPart > 0 ? QString::number(intPart, 'f', 0) : QString();
    while (intDigits.size() < minIntDigits)
        intDigits.prepend(u'0');
    if (grouping && intDigits.size() > 3) {
        const QString sep = locale.groupSeparator();
        QString grouped;
        const qsizetype lead = intDigits.size() % 3;
        for (qsizetype i = 0; i < intDigits.size(); ++i) {
            if (i > 0 && (i - lead) % 3 == 0)
                grouped += sep;
            grouped += intDigits[i];
        }
        intDigits = grouped;
    }

    QString fracText;
    if (fracDigits > 0) {
        fracText = QString::number(frac).rightJustified(fracDigits, u'0');
        while (fracText.size() > minFracDigits && fracText.endsWith(u'0'))
            fracText.chop(1);
    }

    QString out = intDigits;
    if (!fracText.isEmpty())
        out += locale.decimalPoint() + fracText;
    if (negative && !out.isEmpty())
        out.prepend(u'-');
    return out;
}

} // namespace text
