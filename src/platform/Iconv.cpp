#include "Iconv.h"

#include <cerrno>
#include <iconv.h>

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
} // namespace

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
