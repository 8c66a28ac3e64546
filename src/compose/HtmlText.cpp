#include "HtmlText.h"

#include "platform/Text.h"

#include <algorithm>

namespace {

constexpr Qt::CaseSensitivity CI = Qt::CaseInsensitive;
constexpr QChar kCR = u'\r';

QString lineEndsAsBreakTags(const QString& s)
{
    QString out = text::ToCR(s);
    return out.replace(kCR, QStringLiteral("<br>"));
}

// Only the four entities that mail texts meet most; "&amp;" comes first, so
// an escaped entity such as "&amp;lt;" is decoded twice.
QString decodedEntities(QString s)
{
    if (!s.contains(u'&'))
        return s;
    s = text::ReplaceAll(s, QStringLiteral("&amp;"), QStringLiteral("&"));
    s = text::ReplaceAll(s, QStringLiteral("&lt;"), QStringLiteral("<"));
    s = text::ReplaceAll(s, QStringLiteral("&gt;"), QStringLiteral(">"));
    s = text::ReplaceAll(s, QStringLiteral("&quot;"), QStringLiteral("\""));
    return s;
}

QString textOfTag(QStringView name, bool endTag)
{
    if (name.compare(u"P", CI) == 0)
        return QStringLiteral("\r\r");
    if (name.compare(u"BR", CI) == 0 || name.compare(u"TABLE", CI) == 0 || name.compare(u"LI", CI) == 0)
        return QString(kCR);
    if (name.compare(u"TR", CI) == 0)
        return endTag ? QString(kCR) : QString();
    if (name.compare(u"HR", CI) == 0)
        return QStringLiteral("\r----------------\r");
    if (name.size() == 2 && (name[0] == u'H' || name[0] == u'h') && name[1] >= u'1' && name[1] <= u'9')
        return QString(kCR);
    return {};
}

// The lines of preformatted blocks would be lost with the other line ends,
// so they become break tags first and the block's own tags vanish.
QString withPreformattedLines(QString t)
{
    static const QString kPre = QStringLiteral("<pre");
    qsizetype from = 0;
    for (;;) {
        const qsizetype a = t.indexOf(kPre, from, CI);
        if (a < 0)
            return t;
        const qsizetype b = t.indexOf(u'>', a);
        if (b < 0)
            return t.left(a);
        const qsizetype c = t.indexOf(QStringLiteral("</pre"), b, CI);
        const qsizetype d = c < 0 ? -1 : t.indexOf(u'>', c);
        if (d < 0)
            return t.left(a) + lineEndsAsBreakTags(t.mid(b + 1));
        t = t.left(a) + lineEndsAsBreakTags(t.mid(b + 1, c - b - 1)) + t.mid(d + 1);
        // Nothing before `a` held "<pre"; only the joint can form a new one.
        from = std::max<qsizetype>(0, a - (kPre.size() - 1));
    }
}

QString charsetOfMeta(const QString& element)
{
    const qsizetype name = element.indexOf(QStringLiteral("charset"), 0, CI);
    if (name < 0)
        return {};
    const qsizetype eq = element.indexOf(u'=', name + 7);
    if (eq < 0)
        return {};
    const qsizetype quote = element.indexOf(u'"', eq + 1);
    return text::Trim(element.mid(eq + 1, quote < 0 ? -1 : quote - eq - 1));
}

bool namesContentType(const QString& element)
{
    static const QString kHttpEquiv = QStringLiteral("HTTP-EQUIV");
    if (!element.startsWith(kHttpEquiv, CI))
        return false;
    const qsizetype eq = element.indexOf(u'=', kHttpEquiv.size());
    if (eq < 0)
        return false;
    const qsizetype open = element.indexOf(u'"', eq + 1);
    const qsizetype close = open < 0 ? -1 : element.indexOf(u'"', open + 1);
    if (close < 0)
        return false;
    return text::Equal(QStringView(element).mid(open + 1, close - open - 1), u"Content-Type");
}

} // namespace

namespace compose::html {

QString stripHTML(const QString& html)
{
    QString t = text::ToCR(withPreformattedLines(html));
    t.replace(kCR, u' ');

    // QString grows its buffer geometrically, so appending piece by piece
    // never copies the text gathered so far once per tag.
    QString out;
    out.reserve(t.size());
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lt = t.indexOf(u'<', pos);
        if (lt < 0) {
            out += decodedEntities(t.mid(pos));
            break;
        }
        out += decodedEntities(t.mid(pos, lt - pos));
        const qsizetype gt = t.indexOf(u'>', lt + 1);
        if (gt < 0)
            break;
        QStringView tag = QStringView(t).mid(lt + 1, gt - lt - 1);
        const bool endTag = tag.startsWith(u'/');
        if (endTag)
            tag = tag.mid(1);
        const qsizetype blank = tag.indexOf(u' ');
        out += textOfTag(blank < 0 ? tag : tag.left(blank), endTag);
        pos = gt + 1;
    }
    return out;
}


QString HTML_GetCharsetFromCode(const QString& html)
{
    static const QString kHead = QStringLiteral("<HEAD>");
    static const QString kMeta = QStringLiteral("<META ");
    qsizetype begin = html.indexOf(kHead, 0, CI);
    if (begin < 0)
        return {};
    begin += kHead.size();
    const qsizetype end = html.indexOf(QStringLiteral("</HEAD>"), begin, CI);
    const QString head = html.mid(begin, end < 0 ? -1 : end - begin);

    qsizetype meta = 0;
    while ((meta = head.indexOf(kMeta, meta, CI)) >= 0) {
        meta += kMeta.size();
        const qsizetype close = head.indexOf(u'>', meta);
        const QString element = text::Trim(head.mid(meta, close < 0 ? -1 : close - meta));
        if (namesContentType(element))
            return charsetOfMeta(element);
        if (close < 0)
            break;
        meta = close + 1;
    }
    return {};
}


QString GuessBaseHref(const QString& address)
{
    const qsizetype schemeEnd = address.indexOf(QStringLiteral("://"));
    const qsizetype restStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    const qsizetype lastSlash = address.lastIndexOf(u'/');
    if (lastSlash < restStart)
        return address;
    if (!QStringView(address).mid(lastSlash + 1).contains(u'.'))
        return address;
    return address.left(lastSlash + 1);
}

} // namespace compose::html
