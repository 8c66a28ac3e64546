#include "Iconv.h"

#include <QHash>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace charset {

namespace {
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return m_cd != iconv_t(-1); }

    // Converts all of `in`; `onInvalid` is called with the input position of a
    // sequence the conversion refuses and returns how many bytes to skip
    // after appending its replacement to `out`.
    template <typename OnInvalid>
    QByteArray run(const QByteArray& in, OnInvalid onInvalid)
    {
        QByteArray out;
        out.reserve(in.size() + 16);
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = size_t(in.size());
        char buffer[8192];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, qsizetype(sizeof buffer - dstLeft));
            if (r == size_t(-1)) {
                if (errno == E2BIG)
                    continue;
                // EILSEQ or EINVAL (truncated sequence at the end). A stateful
                // set (ISO-2022-*) must shift back to ASCII before the
                // replacement, or everything after it reads as garbage.
                dst = buffer;
                dstLeft = sizeof buffer;
                iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
                out.append(buffer, qsizetype(sizeof buffer - dstLeft));
                const size_t skip = std::min(srcLeft, size_t(onInvalid(src, srcLeft, out)));
                src += skip;
                srcLeft -= skip;
            }
        }
        // Flush a stateful encoding's shift sequence.
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, qsizetype(sizeof buffer - dstLeft));
        return out;
    }

private:
    iconv_t m_cd;
};

// Length of the UTF-8 sequence that starts with `lead`.
int utf8Length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}
// The bytes of single characters in one set, found on first use. Keys are
// code points, or the code unit of a lone surrogate; the characters up to
// U+07FF (Latin, Greek, Cyrillic, Hebrew, Arabic) sit in a flat table.
class CharacterBytes {
public:
    CharacterBytes(std::string name, char substitute)
        : m_name(std::move(name)), m_substitute(substitute), m_valid(Converter(m_name.c_str(), "UTF-8").valid())
    {
    }

    /// A converter into the set could be made.
    bool valid() const { return m_valid; }

    QByteArrayView bytes(QStringView character, char32_t key)
    {
        if (key < 0x800) {
            QByteArray& slot = m_small[key];
            if (slot.isNull())
                slot = convert(character);
            return slot;
        }
        auto it = m_other.find(key);
        if (it == m_other.end())
            it = m_other.insert(key, convert(character));
        return *it;
    }

private:
    QByteArray convert(QStringView character) const
    {
        QByteArray b = Encode(character.toString(), m_name.c_str(), m_substitute);
        if (b.isNull())
            b = QByteArray(""); // not null: marks the slot as known
        return b;
    }

    std::string m_name;
    char m_substitute;
    bool m_valid;
    QByteArray m_small[0x800];
    QHash<char32_t, QByteArray> m_other;
};

CharacterBytes& characterBytes(const char* name, char substitute)
{
    thread_local std::map<std::pair<std::string, char>, std::unique_ptr<CharacterBytes>> tables;
    std::unique_ptr<CharacterBytes>& table = tables[{name, substitute}];
    if (!table)
        table = std::make_unique<CharacterBytes>(name, substitute);
    return *table;
}

/// Writes into a QByteArray that grows as needed.
class ByteSink {
public:
    explicit ByteSink(qsizetype expected)
    {
        m_out.resize(expected + 16);
        m_at = m_out.data();
    }
    /// Room for at least `n` more bytes at `at()`.
    char* reserve(qsizetype n)
    {
        const qsizetype used = m_at - m_out.constData();
        if (m_out.size() - used < n) {
            m_out.resize(std::max(m_out.size() * 2, used + n));
            m_at = m_out.data() + used;
        }
        return m_at;
    }
    void advance(qsizetype n) { m_at += n; }
    QByteArray take()
    {
        m_out.truncate(m_at - m_out.constData());
        return std::move(m_out);
    }

private:
    QByteArray m_out;
    char* m_at = nullptr;
};

} // namespace

QByteArray EncodeByCharacter(const QString& s, const char* name, char substitute)
{
    CharacterBytes& table = characterBytes(name, substitute);
    if (!table.valid())
        return s.toUtf8();
    const char16_t* units = reinterpret_cast<const char16_t*>(s.utf16());
    const qsizetype n = s.size();
    ByteSink out(n);
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Eight ASCII units at a time (no bit above the lowest seven set),
        // packed to bytes.
        const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
        while (i + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            const unsigned ascii = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), _mm_setzero_si128())));
            // The units before the first non-ASCII one are written with the block.
            const int count = ascii == 0xFFFF ? 8 : __builtin_ctz(~ascii) / 2;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.reserve(8)), _mm_packus_epi16(v, v));
            out.advance(count);
            i += count;
            if (count < 8)
                break;
        }
        if (i == n)
            break;
#endif
        const char16_t u = units[i];
        if (u < 0x80) {
            *out.reserve(1) = char(u);
            out.advance(1);
            ++i;
            continue;
        }
        qsizetype length = 1;
        char32_t key = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            length = 2;
            key = QChar::surrogateToUcs4(u, units[i + 1]);
        }
        const QByteArrayView bytes = table.bytes(QStringView(units + i, length), key);
        std::memcpy(out.reserve(bytes.size()), bytes.data(), size_t(bytes.size()));
        out.advance(bytes.size());
        i += length;
    }
    return out.take();
}

bool IsKnown(const char* name)
{
    return Converter("UTF-8", name).valid() && Converter(name, "UTF-8").valid();
}

QString Decode(const QByteArray& bytes, const char* name, bool* ok)
{
    Converter conv("UTF-8", name);
    if (ok)
        *ok = conv.valid();
    if (!conv.valid())
        return QString::fromLatin1(bytes);
    const QByteArray utf8 = conv.run(bytes, [](const char*, size_t, QByteArray& out) {
        out.append("\xEF\xBF\xBD");
        return 1;
    });
    return QString::fromUtf8(utf8);
}

QByteArray Encode(const QString& s, const char* name, char substitute, bool* ok)
{
    Converter conv(name, "UTF-8");
    if (ok)
        *ok = conv.valid();
    const QByteArray utf8 = s.toUtf8();
    if (!conv.valid())
        return utf8;
    return conv.run(utf8, [substitute](const char* at, size_t left, QByteArray& out) {
        out.append(substitute);
        return std::min<size_t>(left, size_t(utf8Length(static_cast<unsigned char>(*at))));
    });
}

} // namespace charset
