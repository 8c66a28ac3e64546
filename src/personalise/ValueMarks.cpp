#include "ValueMarks.h"

#include <array>

namespace personalise {

namespace {

struct Mark {
    char16_t character;
    char16_t mark;
};

constexpr std::array<Mark, 3> kMarks{{{u'<', u'\uFDD0'}, {u'>', u'\uFDD1'}, {u']', u'\uFDD2'}}};

bool isMark(char16_t c)
{
    return c >= kMarks.front().mark && c <= kMarks.back().mark;
}

} // namespace

QString MarkValue(QStringView value)
{
    QString out = value.toString();
    for (QChar& c : out) {
        for (const Mark& m : kMarks)
            if (c == m.character)
                c = m.mark;
    }
    return out;
}

QString UnmarkAsText(const QString& text)
{
    const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = data + text.size();
    const char16_t* first = data;
    while (first < end && !isMark(*first))
        ++first;
    if (first == end)
        return text;
    QString out = text;
    for (qsizetype i = first - data; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        if (isMark(c))
            out[i] = kMarks[size_t(c - kMarks.front().mark)].character;
    }
    return out;
}

} // namespace personalise
