#include "Text.h"

#include <QLocale>
#include <algorithm>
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

// Case-insensitive search, much faster than QString's own when the needles
// start with a character that has no other case ("[", "<", "{", a digit,
// punctuation): only places where that character stands are compared
// ignoring case. Tags and markers all start that way, and bodies are
// searched for them many times per message. Most such places (every "<" of
// an HTML text) fail on one of the next two characters, so an ASCII
// character there is ruled out without the full compare; a non-ASCII one
// may fold to ASCII (the Kelvin sign to "k") and is always compared.
#if defined(__SSE2__)
/// The sixteen characters from `p` as bytes: those up to U+00FF as they
/// are, others as 0xFF or (from U+8000 on) 0x00.
__m128i packed16(const char16_t* p)
{
    return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
}
#endif

/// Needles that all start with the same character without case; the next
/// two characters of each, when ASCII, rule places out before comparing.
class CaselessStart {
public:
    static constexpr size_t kMaxNeedles = 4;

    /// False when the needles do not qualify (empty, more than four,
    /// different or cased first characters).
    bool set(std::span<const QStringView> needles)
    {
        if (needles.empty() || needles.size() > kMaxNeedles)
            return false;
        m_needles = needles;
        m_first = needles.front().isEmpty() ? QChar() : needles.front().front();
        if (m_first.isNull() || m_first.toLower() != m_first || m_first.toUpper() != m_first
            || m_first.toCaseFolded() != m_first || m_first.unicode() >= 0x80)
            return false;
        m_shortest = needles.front().size();
        for (const QStringView n : needles) {
            if (n.isEmpty() || n.front() != m_first)
                return false;
            m_shortest = std::min(m_shortest, n.size());
        }
        // A place is ruled out by a following character only when every
        // needle has an ASCII character there. Characters are compared with
        // bit 0x20 set, which folds ASCII letters (and makes a few other
        // characters look alike, harmlessly).
        m_followers = int(std::min<qsizetype>(m_shortest - 1, 2));
        for (int k = 0; k < m_followers; ++k) {
            for (size_t slot = 0; slot < kMaxNeedles; ++slot) {
                const char16_t c = needles[std::min(slot, needles.size() - 1)][k + 1].unicode();
                if (c >= 0x80) {
                    m_followers = k;
                    break;
                }
                m_folded[k][slot] = char(c | 0x20);
            }
        }
        return true;
    }

    /// The first place from `from` where a needle starts, and which one
    /// (the first given when several do), or -1.
    qsizetype find(QStringView s, qsizetype from, qsizetype* which) const
    {
        const auto* data = reinterpret_cast<const char16_t*>(s.utf16());
        const qsizetype n = s.size();
        const qsizetype last = n - m_shortest; // last place a needle can start
        qsizetype at = from;
        while (at <= last) {
#if defined(__SSE2__)
            // Sixteen places at a time.
            if (at + 16 + m_followers <= n) {
                __m128i hits = _mm_cmpeq_epi8(packed16(data + at), _mm_set1_epi8(char(m_first.unicode())));
                for (int k = 0; k < m_followers; ++k) {
                    const __m128i v = packed16(data + at + 1 + k);
                    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
                    __m128i may = _mm_cmplt_epi8(v, _mm_set1_epi8(1)); // not ASCII (or NUL, harmlessly)
                    for (size_t slot = 0; slot < kMaxNeedles; ++slot)
                        may = _mm_or_si128(may, _mm_cmpeq_epi8(folded, _mm_set1_epi8(m_folded[k][slot])));
                    hits = _mm_and_si128(hits, may);
                }
                unsigned mask = unsigned(_mm_movemask_epi8(hits));
                for (; mask; mask &= mask - 1) {
                    const qsizetype hit = at + qsizetype(__builtin_ctz(mask));
                    if (hit > last)
                        return -1;
                    // Packing made some other characters look like a NUL.
                    if (data[hit] == m_first.unicode() && matchAt(s, hit, which))
                        return hit;
                }
                at += 16;
                continue;
            }
#endif
            if (data[at] == m_first.unicode() && matchAt(s, at, which))
                return at;
            ++at;
        }
        return -1;
    }

private:
    bool matchAt(QStringView s, qsizetype at, qsizetype* which) const
    {
        for (size_t i = 0; i < m_needles.size(); ++i) {
            const QStringView needle = m_needles[i];
            if (at + needle.size() > s.size())
                continue;
            bool ruledOut = false;
            for (qsizetype k = 1; k < std::min<qsizetype>(needle.size(), 3) && !ruledOut; ++k) {
                const char16_t c = s[at + k].unicode();
                const char16_t want = needle[k].unicode();
                ruledOut = c < 0x80 && want < 0x80 && lowerAscii(c) != lowerAscii(want);
            }
            if (!ruledOut && s.mid(at + 1, needle.size() - 1).compare(needle.mid(1), CI) == 0) {
                if (which)
                    *which = qsizetype(i);
                return true;
            }
        }
        return false;
    }

    std::span<const QStringView> m_needles;
    QChar m_first;
    qsizetype m_shortest = 0;
    int m_followers = 0;
    char m_folded[2][kMaxNeedles] = {}; ///< the needles' next two characters, folded; every slot in use
};

qsizetype indexOfAnyCI(QStringView s, std::span<const QStringView> finds, qsizetype from, qsizetype* which)
{
    if (from < 0)
        from = 0;
    CaselessStart start;
    if (start.set(finds))
        return from > s.size() ? -1 : start.find(s, from, which);
    // The general case: the earliest of the single searches.
    qsizetype best = -1;
    for (size_t i = 0; i < finds.size(); ++i) {
        const qsizetype at = s.indexOf(finds[i], from, CI);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            if (which)
                *which = qsizetype(i);
        }
    }
    return best;
}

qsizetype indexOfCI(QStringView s, QStringView find, qsizetype from)
{
    if (find.isEmpty() || from < 0)
        return s.indexOf(find, from, CI);
    const QChar first = find.front();
    if (find.size() == 1 && first.toLower() == first && first.toUpper() == first && first.toCaseFolded() == first
        && first.unicode() < 0x80)
        return s.indexOf(first, from);
    return indexOfAnyCI(s, std::span<const QStringView>(&find, 1), from, nullptr);
}
} // namespace

qsizetype IndexOf(QStringView s, QStringView find, qsizetype from)
{
    return indexOfCI(s, find, from);
}

qsizetype IndexOfAny(QStringView s, std::span<const QStringView> finds, qsizetype from, qsizetype* which)
{
    return indexOfAnyCI(s, finds, from, which);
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

QStringView TrimView(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isTrimmable(s[begin]))
        ++begin;
    while (end > begin && isTrimmable(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

QString Trim(const QString& s)
{
    const QStringView kept = TrimView(s);
    return kept.size() == s.size() ? s : kept.toString();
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

bool IsAscii(QStringView s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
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
        // The locale only where a separator is shown: small counts are
        // formatted once per message sent.
        const QString sep = QLocale::system().groupSeparator();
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
        out += QLocale::system().decimalPoint() + fracText;
    if (negative && !out.isEmpty())
        out.prepend(u'-');
    return out;
}

} // namespace text
