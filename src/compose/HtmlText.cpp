/*
 * Turns an HTML page into plain text, finds the charset its head declares, and cuts a page address
 * down to its folder. stripHTML first rewrites preformatted blocks so their line ends survive as
 * break tags, then blanks every other line end and walks the text tag by tag. Text between tags
 * goes through decodedEntities, each tag through textOfTag, and elements that hidesItsContent
 * names are skipped with their content. HTML_GetCharsetFromCode cuts out the head, visits each
 * META element in turn and asks namesContentType, then charsetOfMeta; GuessBaseHref works on the
 * address string alone.
 */
#include "HtmlText.h"

#include "platform/Text.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace {

constexpr Qt::CaseSensitivity CI = Qt::CaseInsensitive;
constexpr QChar kCR = u'\r';

// stripHTML blanks every line end it still finds, so the CR line ends of a preformatted block
// become "<br>" here, and textOfTag later turns each one back into a single CR.
QString lineEndsAsBreakTags(const QString& s)
{
    QString out = text::ToCR(s);
    return out.replace(kCR, QStringLiteral("<br>"));
}

// A named reference without its "&" and ";", and the code point it stands for.
struct NamedEntity {
    const char16_t* name;
    char32_t code;
};

// The named character references of HTML 4 and "&apos;", sorted by name
// (byte order) for the binary search.
constexpr NamedEntity kNamedEntities[] = {
    {u"AElig", 0xC6}, {u"Aacute", 0xC1}, {u"Acirc", 0xC2}, {u"Agrave", 0xC0}, {u"Alpha", 0x391}, {u"Aring", 0xC5},
    {u"Atilde", 0xC3}, {u"Auml", 0xC4}, {u"Beta", 0x392}, {u"Ccedil", 0xC7}, {u"Chi", 0x3A7}, {u"Dagger", 0x2021},
    {u"Delta", 0x394}, {u"ETH", 0xD0}, {u"Eacute", 0xC9}, {u"Ecirc", 0xCA}, {u"Egrave", 0xC8}, {u"Epsilon", 0x395},
    {u"Eta", 0x397}, {u"Euml", 0xCB}, {u"Gamma", 0x393}, {u"Iacute", 0xCD}, {u"Icirc", 0xCE}, {u"Igrave", 0xCC},
    {u"Iota", 0x399}, {u"Iuml", 0xCF}, {u"Kappa", 0x39A}, {u"Lambda", 0x39B}, {u"Mu", 0x39C}, {u"Ntilde", 0xD1},
    {u"Nu", 0x39D}, {u"OElig", 0x152}, {u"Oacute", 0xD3}, {u"Ocirc", 0xD4}, {u"Ograve", 0xD2}, {u"Omega", 0x3A9},
    {u"Omicron", 0x39F}, {u"Oslash", 0xD8}, {u"Otilde", 0xD5}, {u"Ouml", 0xD6}, {u"Phi", 0x3A6}, {u"Pi", 0x3A0},
    {u"Prime", 0x2033}, {u"Psi", 0x3A8}, {u"Rho", 0x3A1}, {u"Scaron", 0x160}, {u"Sigma", 0x3A3}, {u"THORN", 0xDE},
    {u"Tau", 0x3A4}, {u"Theta", 0x398}, {u"Uacute", 0xDA}, {u"Ucirc", 0xDB}, {u"Ugrave", 0xD9}, {u"Upsilon", 0x3A5},
    {u"Uuml", 0xDC}, {u"Xi", 0x39E}, {u"Yacute", 0xDD}, {u"Yuml", 0x178}, {u"Zeta", 0x396}, {u"aacute", 0xE1},
    {u"acirc", 0xE2}, {u"acute", 0xB4}, {u"aelig", 0xE6}, {u"agrave", 0xE0}, {u"alefsym", 0x2135}, {u"alpha", 0x3B1},
    {u"amp", 0x26}, {u"and", 0x2227}, {u"ang", 0x2220}, {u"apos", 0x27}, {u"aring", 0xE5}, {u"asymp", 0x2248},
    {u"atilde", 0xE3}, {u"auml", 0xE4}, {u"bdquo", 0x201E}, {u"beta", 0x3B2}, {u"brvbar", 0xA6}, {u"bull", 0x2022},
    {u"cap", 0x2229}, {u"ccedil", 0xE7}, {u"cedil", 0xB8}, {u"cent", 0xA2}, {u"chi", 0x3C7}, {u"circ", 0x2C6},
    {u"clubs", 0x2663}, {u"cong", 0x2245}, {u"copy", 0xA9}, {u"crarr", 0x21B5}, {u"cup", 0x222A}, {u"curren", 0xA4},
    {u"dArr", 0x21D3}, {u"dagger", 0x2020}, {u"darr", 0x2193}, {u"deg", 0xB0}, {u"delta", 0x3B4}, {u"diams", 0x2666},
    {u"divide", 0xF7}, {u"eacute", 0xE9}, {u"ecirc", 0xEA}, {u"egrave", 0xE8}, {u"empty", 0x2205}, {u"emsp", 0x2003},
    {u"ensp", 0x2002}, {u"epsilon", 0x3B5}, {u"equiv", 0x2261}, {u"eta", 0x3B7}, {u"eth", 0xF0}, {u"euml", 0xEB},
    {u"euro", 0x20AC}, {u"exist", 0x2203}, {u"fnof", 0x192}, {u"forall", 0x2200}, {u"frac12", 0xBD},
    {u"frac14", 0xBC}, {u"frac34", 0xBE}, {u"frasl", 0x2044}, {u"gamma", 0x3B3}, {u"ge", 0x2265}, {u"gt", 0x3E},
    {u"hArr", 0x21D4}, {u"harr", 0x2194}, {u"hearts", 0x2665}, {u"hellip", 0x2026}, {u"iacute", 0xED},
    {u"icirc", 0xEE}, {u"iexcl", 0xA1}, {u"igrave", 0xEC}, {u"image", 0x2111}, {u"infin", 0x221E}, {u"int", 0x222B},
    {u"iota", 0x3B9}, {u"iquest", 0xBF}, {u"isin", 0x2208}, {u"iuml", 0xEF}, {u"kappa", 0x3BA}, {u"lArr", 0x21D0},
    {u"lambda", 0x3BB}, {u"lang", 0x2329}, {u"laquo", 0xAB}, {u"larr", 0x2190}, {u"lceil", 0x2308},
    {u"ldquo", 0x201C}, {u"le", 0x2264}, {u"lfloor", 0x230A}, {u"lowast", 0x2217}, {u"loz", 0x25CA},
    {u"lrm", 0x200E}, {u"lsaquo", 0x2039}, {u"lsquo", 0x2018}, {u"lt", 0x3C}, {u"macr", 0xAF}, {u"mdash", 0x2014},
    {u"micro", 0xB5}, {u"middot", 0xB7}, {u"minus", 0x2212}, {u"mu", 0x3BC}, {u"nabla", 0x2207}, {u"nbsp", 0xA0},
    {u"ndash", 0x2013}, {u"ne", 0x2260}, {u"ni", 0x220B}, {u"not", 0xAC}, {u"notin", 0x2209}, {u"nsub", 0x2284},
    {u"ntilde", 0xF1}, {u"nu", 0x3BD}, {u"oacute", 0xF3}, {u"ocirc", 0xF4}, {u"oelig", 0x153}, {u"ograve", 0xF2},
    {u"oline", 0x203E}, {u"omega", 0x3C9}, {u"omicron", 0x3BF}, {u"oplus", 0x2295}, {u"or", 0x2228}, {u"ordf", 0xAA},
    {u"ordm", 0xBA}, {u"oslash", 0xF8}, {u"otilde", 0xF5}, {u"otimes", 0x2297}, {u"ouml", 0xF6}, {u"para", 0xB6},
    {u"part", 0x2202}, {u"permil", 0x2030}, {u"perp", 0x22A5}, {u"phi", 0x3C6}, {u"pi", 0x3C0}, {u"piv", 0x3D6},
    {u"plusmn", 0xB1}, {u"pound", 0xA3}, {u"prime", 0x2032}, {u"prod", 0x220F}, {u"prop", 0x221D}, {u"psi", 0x3C8},
    {u"quot", 0x22}, {u"rArr", 0x21D2}, {u"radic", 0x221A}, {u"rang", 0x232A}, {u"raquo", 0xBB}, {u"rarr", 0x2192},
    {u"rceil", 0x2309}, {u"rdquo", 0x201D}, {u"real", 0x211C}, {u"reg", 0xAE}, {u"rfloor", 0x230B}, {u"rho", 0x3C1},
    {u"rlm", 0x200F}, {u"rsaquo", 0x203A}, {u"rsquo", 0x2019}, {u"sbquo", 0x201A}, {u"scaron", 0x161},
    {u"sdot", 0x22C5}, {u"sect", 0xA7}, {u"shy", 0xAD}, {u"sigma", 0x3C3}, {u"sigmaf", 0x3C2}, {u"sim", 0x223C},
    {u"spades", 0x2660}, {u"sub", 0x2282}, {u"sube", 0x2286}, {u"sum", 0x2211}, {u"sup", 0x2283}, {u"sup1", 0xB9},
    {u"sup2", 0xB2}, {u"sup3", 0xB3}, {u"supe", 0x2287}, {u"szlig", 0xDF}, {u"tau", 0x3C4}, {u"there4", 0x2234},
    {u"theta", 0x3B8}, {u"thetasym", 0x3D1}, {u"thinsp", 0x2009}, {u"thorn", 0xFE}, {u"tilde", 0x2DC},
    {u"times", 0xD7}, {u"trade", 0x2122}, {u"uArr", 0x21D1}, {u"uacute", 0xFA}, {u"uarr", 0x2191}, {u"ucirc", 0xFB},
    {u"ugrave", 0xF9}, {u"uml", 0xA8}, {u"upsih", 0x3D2}, {u"upsilon", 0x3C5}, {u"uuml", 0xFC}, {u"weierp", 0x2118},
    {u"xi", 0x3BE}, {u"yacute", 0xFD}, {u"yen", 0xA5}, {u"yuml", 0xFF}, {u"zeta", 0x3B6}, {u"zwj", 0x200D},
    {u"zwnj", 0x200C},
};

// The character a reference stands for: named (letter case counts, but the
// four that mail texts have always used are known in any case) or numeric,
// decimal or hexadecimal; nullopt for anything else.
std::optional<char32_t> referencedCharacter(QStringView name)
{
    // Numeric form: "#65" reads decimal, "#x41" or "#X41" hexadecimal; "#" or "#x" alone leaves an
    // empty number, toUInt fails and the reference stays undecoded.
    if (name.startsWith(u'#')) {
        // The size test keeps name[1] from reading past a lone "#".
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        bool ok = false;
        const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // Controls, surrogates and values beyond Unicode make no text.
        if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || (code < 0x20 && code != u'\t' && code != u'\n' && code != u'\r'))
            return std::nullopt;
        return char32_t(code);
    }
    // Compares by UTF-16 code units, the order the table is sorted in: capitals come first, so
    // "Zeta" precedes "aacute".
    const auto byName = [](const NamedEntity& e, QStringView n) { return QStringView(e.name) < n; };
    const auto* found = std::lower_bound(std::begin(kNamedEntities), std::end(kNamedEntities), name, byName);
    // lower_bound gives only the first entry not less than the name, so equality must still be
    // checked; "Amp" lands on some other entry.
    if (found != std::end(kNamedEntities) && QStringView(found->name) == name)
        return found->code;
    // Reached only when the exact, case-sensitive search fails, e.g. for "AMP" or "Lt"; other
    // names keep letter case because pairs such as "Eacute" and "eacute" stand for different
    // characters.
    for (const auto& [known, code] : {std::pair{u"amp", U'&'}, {u"lt", U'<'}, {u"gt", U'>'}, {u"quot", U'"'}})
        if (name.compare(known, CI) == 0)
            return code;
    return std::nullopt;
}

// Every character reference decoded in one pass, so "&amp;lt;" gives "&lt;"
// as a browser shows it; an unknown or unterminated one stays as it is.
QString decodedEntities(QStringView s)
{
    // Without any "&" there is nothing to decode and a copy is returned at once.
    if (!s.contains(u'&'))
        return s.toString();
    // A ";" more than 32 characters after the "&" is not taken as its end, so a stray "&" in prose
    // is not paired with some far-off ";".
    constexpr qsizetype kLongestReference = 32;
    QString out;
    out.reserve(s.size());
    qsizetype pos = 0;
    for (qsizetype amp = s.indexOf(u'&'); amp >= 0; amp = s.indexOf(u'&', pos)) {
        // Text up to the "&" is copied unchanged.
        out += s.mid(pos, amp - pos);
        const qsizetype semicolon = s.indexOf(u';', amp + 1);
        const std::optional<char32_t> code = semicolon < 0 || semicolon - amp > kLongestReference
            ? std::nullopt
            : referencedCharacter(s.mid(amp + 1, semicolon - amp - 1));
        if (code) {
            out += QString::fromUcs4(&*code, 1);
            // Scanning resumes after the ";", so an "&" that decoding produced is never read
            // again: in "&amp;lt;" the next search starts at "lt;".
            pos = semicolon + 1;
        } else {
            out += u'&';
            // Only the "&" is consumed, so a reference starting inside the rejected candidate is
            // still tried: "& &lt;" first tries " &lt" and fails, emits "&", then decodes "&lt;"
            // to give "& <".
            pos = amp + 1;
        }
    }
    // The text after the last "&" or the last decoded reference.
    out += s.mid(pos);
    return out;
}

// Elements whose content is no text of the page: a reader never shows it.
bool hidesItsContent(QStringView name)
{
    // Names arrive as stripHTML cuts them, at the first blank, so "<style type=x>" matches by
    // "style"; the comparison ignores case.
    for (const char16_t* hidden : {u"HEAD", u"TITLE", u"STYLE", u"SCRIPT"})
        if (name.compare(hidden, CI) == 0)
            return true;
    return false;
}

// The CRs returned here are the only line ends in stripHTML's result, since the page's own ones
// are blanked first and preformatted lines come back through "<br>". Start and end tags alike
// count, so "<p>a</p>" gives "\r\ra\r\r".
QString textOfTag(QStringView name, bool endTag)
{
    if (name.compare(u"P", CI) == 0)
        return QStringLiteral("\r\r");
    if (name.compare(u"BR", CI) == 0 || name.compare(u"TABLE", CI) == 0 || name.compare(u"LI", CI) == 0)
        return QString(kCR);
    // A row gives one line end, at its end tag only; TABLE already gives one at each of its tags.
    if (name.compare(u"TR", CI) == 0)
        return endTag ? QString(kCR) : QString();
    if (name.compare(u"HR", CI) == 0)
        return QStringLiteral("\r----------------\r");
    // Exactly two characters with a digit 1 to 9, so H1 to H9; "H10" gets nothing.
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
    // Each pass replaces one block, from "<pre" to the ">" of its end tag: "x<pre>a\rb</pre>y" has
    // a=1, b=5, c=9, d=14 and becomes "xa<br>by".
    for (;;) {
        const qsizetype a = t.indexOf(kPre, from, CI);
        if (a < 0)
            return t;
        const qsizetype b = t.indexOf(u'>', a);
        // An opening tag without ">" drops everything from "<pre" on; stripHTML would stop at that
        // "<" anyway.
        if (b < 0)
            return t.left(a);
        const qsizetype c = t.indexOf(QStringLiteral("</pre"), b, CI);
        const qsizetype d = c < 0 ? -1 : t.indexOf(u'>', c);
        // No end tag: the rest of the page after the opening tag counts as preformatted.
        if (d < 0)
            return t.left(a) + lineEndsAsBreakTags(t.mid(b + 1));
        t = t.left(a) + lineEndsAsBreakTags(t.mid(b + 1, c - b - 1)) + t.mid(d + 1);
        // Nothing before `a` held "<pre"; only the joint can form a new one.
        from = std::max<qsizetype>(0, a - (kPre.size() - 1));
    }
}

QString charsetOfMeta(const QString& element)
{
    // The value is taken after the first "charset" anywhere in the element; 7 is that word's
    // length.
    const qsizetype name = element.indexOf(QStringLiteral("charset"), 0, CI);
    if (name < 0)
        return {};
    const qsizetype eq = element.indexOf(u'=', name + 7);
    if (eq < 0)
        return {};
    // The value ends at the next double quote or at the element's end: for CONTENT="text/html;
    // charset=utf-8" this gives "utf-8".
    const qsizetype quote = element.indexOf(u'"', eq + 1);
    return text::Trim(element.mid(eq + 1, quote < 0 ? -1 : quote - eq - 1));
}

bool namesContentType(const QString& element)
{
    static const QString kHttpEquiv = QStringLiteral("HTTP-EQUIV");
    // HTTP-EQUIV must open the element text, which HTML_GetCharsetFromCode has trimmed after
    // "<META ".
    if (!element.startsWith(kHttpEquiv, CI))
        return false;
    const qsizetype eq = element.indexOf(u'=', kHttpEquiv.size());
    if (eq < 0)
        return false;
    // The name is the text between the first two double quotes after "=", compared by text::Equal
    // with "Content-Type"; an unquoted value never matches.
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
    // Preformatted blocks are rewritten before line ends are blanked; in the other order their
    // lines would already be gone.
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
            out += decodedEntities(QStringView(t).mid(pos));
            break;
        }
        // Each stretch between tags is decoded on its own, after the tags are found, so
        // "&lt;b&gt;" gives the text "<b>" and is never read as a tag.
        out += decodedEntities(QStringView(t).mid(pos, lt - pos));
        const qsizetype gt = t.indexOf(u'>', lt + 1);
        if (gt < 0)
            break;
        QStringView tag = QStringView(t).mid(lt + 1, gt - lt - 1);
        const bool endTag = tag.startsWith(u'/');
        if (endTag)
            tag = tag.mid(1);
        // The name ends at the first blank; since every line end is now a blank, "<p\rclass=x>"
        // also gives "p".
        const qsizetype blank = tag.indexOf(u' ');
        const QStringView name = blank < 0 ? tag : tag.left(blank);
        // pos moves past the tag before the hidden-element case, which moves it on again.
        pos = gt + 1;
        if (!endTag && hidesItsContent(name)) {
            // Up to the element's end tag; without one, nothing of the rest.
            const qsizetype close = t.indexOf(QStringLiteral("</") + name.toString(), pos, CI);
            const qsizetype closeEnd = close < 0 ? -1 : t.indexOf(u'>', close);
            if (closeEnd < 0)
                break;
            pos = closeEnd + 1;
            continue;
        }
        // End tags of hidden elements and every unlisted tag come here and add nothing.
        out += textOfTag(name, endTag);
    }
    return out;
}


QString HTML_GetCharsetFromCode(const QString& html)
{
    static const QString kHead = QStringLiteral("<HEAD>");
    static const QString kMeta = QStringLiteral("<META ");
    // Only "<HEAD>" written exactly so, letter case aside, starts the head; the META search stays
    // inside it, or runs to the page's end when "</HEAD>" is missing.
    qsizetype begin = html.indexOf(kHead, 0, CI);
    if (begin < 0)
        return {};
    begin += kHead.size();
    const qsizetype end = html.indexOf(QStringLiteral("</HEAD>"), begin, CI);
    const QString head = html.mid(begin, end < 0 ? -1 : end - begin);

    qsizetype meta = 0;
    // Each META needs a blank after its name; the first one naming Content-Type decides, even when
    // its charset value is empty.
    while ((meta = head.indexOf(kMeta, meta, CI)) >= 0) {
        meta += kMeta.size();
        const qsizetype close = head.indexOf(u'>', meta);
        const QString element = text::Trim(head.mid(meta, close < 0 ? -1 : close - meta));
        if (namesContentType(element))
            return charsetOfMeta(element);
        // A META without ">" took the rest of the head as its text, so nothing is left to search.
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
