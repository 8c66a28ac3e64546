/*
 * Swaps the six characters that statements or HTML read for the noncharacters U+FDD0 to U+FDD5 and
 * back, with one table serving both directions. MarkValue rewrites a copy in place, and the two
 * unmark functions share one scan that copies the text between marks and asks a callback for each
 * mark's replacement.
 */
#include "ValueMarks.h"

#include <algorithm>
#include <array>

namespace personalise {

namespace {

struct Mark {
    char16_t character;
    char16_t mark;
    QStringView html;
};

// The apostrophe too: HTML quotes attribute values with either quote.
constexpr std::array<Mark, 6> kMarks{{{u'<', u'\uFDD0', u"&lt;"},
                                       {u'>', u'\uFDD1', u"&gt;"},
                                       {u']', u'\uFDD2', u"]"},
                                       {u'&', u'\uFDD3', u"&amp;"},
                                       {u'"', u'\uFDD4', u"&quot;"},
                                       {u'\'', u'\uFDD5', u"&#39;"}}};

// Works only because the marks in kMarks are consecutive and ascending, so the range from the
// first to the last covers exactly the six.
bool isMark(QChar c)
{
    return c.unicode() >= kMarks.front().mark && c.unicode() <= kMarks.back().mark;
}

const Mark& markOf(QChar c)
{
    // Indexes by the offset from U+FDD0, so the caller must have checked isMark first; for
    // example, U+FDD3 gives entry 3, the "&".
    return kMarks[size_t(c.unicode() - kMarks.front().mark)];
}

/// `text` with every mark replaced by what `shown` gives for it.
template <typename Shown>
QString unmarked(const QString& text, Shown shown)
{
    const QChar* const end = text.cend();
    const QChar* run = std::find_if(text.cbegin(), end, isMark);
    if (run == end)
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    out += QStringView(text.cbegin(), run);
    for (const QChar* c = run; c != end; ++c) {
        if (isMark(*c)) {
            out += QStringView(run, c);
            out += shown(markOf(*c));
            run = c + 1;
        }
    }
    out += QStringView(run, end);
    return out;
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
    return unmarked(text, [](const Mark& m) { return QChar(m.character); });
}

QString UnmarkAsHtml(const QString& text)
{
    return unmarked(text, [](const Mark& m) { return m.html; });
}

} // namespace personalise
