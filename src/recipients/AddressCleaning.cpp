#include "AddressCleaning.h"

#include "platform/Text.h"

#include <QStringView>
#include <QUrl>
#include <Qt>


namespace recipients {

namespace {

const QChar kBlank = u' ';
const QChar kNoBreakSpace = QChar(0x00A0);
const QChar kECircumflex = QChar(0x00CA);

const QString kLocalChars
    = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&+-/=?^_{}~@.'");
const QString kDomainChars = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.");

QString blankEach(QString s, std::initializer_list<const char*> needles)
{
    // One after the other: an earlier needle's blank can split a later one.
    for (const char* needle : needles)
        s = text::ReplaceAll(s, QString::fromLatin1(needle), QString(kBlank));
    return s;
}

QString blankChars(QString s, std::initializer_list<QChar> chars)
{
    for (QChar& c : s)
        for (const QChar bad : chars)
            if (c == bad) {
                c = kBlank;
                break;
            }
    return s;
}

bool onlyFrom(QStringView s, const QString& allowed)
{
    for (const QChar c : s)
        if (!allowed.contains(c)) // exact: letters outside a to z never pass
            return false;
    return true;
}

// The allowed characters, and letters and digits beyond ASCII: a mailbox
// such as "jürgen@…" is real, and servers that offer SMTPUTF8 take it.
bool isLocalPart(QStringView s)
{
    for (const QChar c : s)
        if (!kLocalChars.contains(c) && (c.unicode() < 128 || c.isSurrogate() || !c.isLetterOrNumber()))
            return false;
    return true;
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// 2 to 63 letters, or an internationalised label ("xn--" and its punycode).
bool validTopLevelDomain(QStringView tld)
{
    if (tld.size() < 2 || tld.size() > 63)
        return false;
    if (tld.startsWith(u"xn--", Qt::CaseInsensitive)) {
        if (tld.size() == 4)
            return false;
        for (const QChar c : tld.mid(4))
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-')
                return false;
        return true;
    }
    for (const QChar c : tld)
        if (!isAsciiLetter(c))
            return false;
    return true;
}

// Every character the cleaning below blanks, and one character of every
// text it blanks; a text without any of them, without control characters
// and without blanks at either end comes out of the cleaning unchanged.
const QString kCleaningTriggers = QStringLiteral("\":=%&'()<>,;\\`|") + kECircumflex + kNoBreakSpace;

bool needsCleaning(const QString& text)
{
    if (text::TrimView(text).size() != text.size())
        return true;
    for (const QChar c : text)
        if (c.unicode() < 32 || kCleaningTriggers.contains(c))
            return true;
    return false;
}

// The IDNA form of a domain with letters beyond ASCII; empty when it has
// none. An ASCII domain is never converted: its letter case and the forms
// the address check accepts are the user's.
QString aceDomain(QStringView domain)
{
    return QString::fromLatin1(QUrl::toAce(domain.toString()));
}

// The address check on the wire form of the address (its domain in ASCII).
bool isValidWireAddress(const QString& address)
{
    if (!address.contains(u'@') || !address.contains(u'.') || address.contains(QStringLiteral("@.")))
        return false;
    if (address.endsWith(u'.') || address.endsWith(u'@') || address.startsWith(u'@'))
        return false;
    const qsizetype at = address.indexOf(u'@');
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);
    if (!domain.contains(u'.') || domain.contains(u'@'))
        return false;
    if (!isLocalPart(local) || !onlyFrom(domain, kDomainChars))
        return false;
    return validTopLevelDomain(QStringView(address).mid(address.lastIndexOf(u'.') + 1));
}

} // namespace

QString ZapBadChars(const QString& text)
{
    // Nearly every stored address needs no cleaning, and a run checks
    // every one of them: one scan spares them the nineteen searches.
    if (!needsCleaning(text))
        return text;
    // Header prefixes go before the single ":" so that no stray colon is
    // left in front of an address.
    QString s = blankChars(text, {u'"', kECircumflex, kNoBreakSpace});
    s = blankEach(s, {"From: ", "To: ", "Cc: ", "MailTo: ", "=3D", "%20", "&gt</td>", "&gt;", "'>", "(", ")", "<",
                      ">", ",", ":", ";", "\\", "`", "|"});
    return text::Trim(text::BlankControls(s));
}

QString ZapGremlins(const QString& text)
{
    QString s = blankEach(text, {"/", "From: ", "To: ", "Cc: ", "MailTo: ", "=3D", "%20", "'>", "=", "*", "<", ">",
                                 "/", "\\", "[", "]", "|"});
    // U+00A0 is what a no-break space typed into a name becomes; "Ê" is a
    // letter of real names and stays.
    s = blankChars(s, {u'"', kNoBreakSpace});
    return text::Trim(text::BlankControls(s));
}

bool isSendableAddress(const QString& address)
{
    // An address read from a file or list bypassed the entry field's
    // cleaning; what cleaning would change, the server must not see.
    if (ZapBadChars(address) != address)
        return false;
    // Everything else holds for what the server receives.
    const QString wire = AceAddress(address);
    if (!isValidWireAddress(wire))
        return false;
    for (const QChar c : wire)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    constexpr qsizetype kMaxLocalPart = 64;
    constexpr qsizetype kMaxDomain = 255;
    constexpr qsizetype kMaxPath = 256; // with its angle brackets
    // The wire form's domain is ASCII, and so is nearly every local part:
    // a run checks every row, so their octets are counted without a copy.
    const qsizetype at = wire.indexOf(u'@');
    const QStringView local = QStringView(wire).left(at);
    const qsizetype localOctets = text::IsAscii(local) ? at : local.toUtf8().size();
    const qsizetype domainOctets = wire.size() - at - 1;
    return localOctets <= kMaxLocalPart && domainOctets <= kMaxDomain && localOctets + 1 + domainOctets + 2 <= kMaxPath;
}

bool isValidAddress(const QString& address)
{
    // A domain without an IDNA form stays beyond ASCII and fails.
    return isValidWireAddress(AceAddress(address));
}

QString AceAddress(const QString& address)
{
    const qsizetype at = address.indexOf(u'@');
    const QStringView domain = QStringView(address).mid(at + 1);
    if (at < 0 || text::IsAscii(domain))
        return address;
    const QString ace = aceDomain(domain);
    return ace.isEmpty() ? address : address.left(at + 1) + ace;
}

QString ExtractMailFromText(const QString& text)
{
    const QString s = ZapBadChars(text);
    QString candidate;
    qsizetype at = s.indexOf(u'@');
    while (at >= 0) {
        const qsizetype blankBefore = s.lastIndexOf(kBlank, at);
        const qsizetype begin = blankBefore < 0 ? 0 : blankBefore + 1;
        const qsizetype blankAfter = s.indexOf(kBlank, at);
        const qsizetype end = blankAfter < 0 ? s.size() : blankAfter;
        candidate = text::Trim(s.mid(begin, end - begin));
        if (candidate.contains(u'.'))
            break;
        at = s.indexOf(u'@', at + 1);
    }
    return candidate;
}

QString ExtractNameFromText(const QString& text)
{
    const QString address = ExtractMailFromText(text);
    QString rest = text;
    if (!address.isEmpty()) {
        const qsizetype at = rest.indexOf(address, 0, Qt::CaseInsensitive);
        if (at >= 0)
            rest.remove(at, address.size());
    }
    rest = text::Trim(rest);
    if (rest.isEmpty())
        rest = text::NthField(address, QStringLiteral("@"), 1);
    return ZapGremlins(rest);
}

bool ValidLine(const QString& line)
{
    if (!line.contains(u'@'))
        return false;
    static const char* const refused[] = {
        "Return-path:", "Delivered-To:", "Message-id:", "Received:", "In-reply-to:", "X-Sender:",
        "References:", "Errors-to:", "with ESMTPA id <", "with ESMTP id <", "with SMTP id <",
        "X-MS-TNEF-Correlator:", "filename=", "+OK ",
    };
    for (const char* marker : refused)
        if (text::Contains(line, QString::fromLatin1(marker)))
            return false;
    return true;
}

QString NormaliseName(const QString& text, bool titleCase)
{
    const QString cleaned = ZapGremlins(text);
    return titleCase ? text::TitleCase(cleaned) : cleaned;
}

bool EmailKeyAccepted(QChar key, bool ctrlOrMetaHeld)
{
    if (ctrlOrMetaHeld)
        return true;
    switch (key.unicode()) {
    case KeyCode::Home:
    case KeyCode::Enter:
    case KeyCode::End:
    case KeyCode::Backspace:
    case KeyCode::Tab:
    case KeyCode::Return:
    case KeyCode::Escape:
    case KeyCode::Left:
    case KeyCode::Right:
    case KeyCode::Delete:
        return true;
    default:
        return !key.isNull() && kLocalChars.contains(key);
    }
}

QChar EmailKeyCode(int qtKey, const QString& text)
{
    switch (qtKey) {
    case Qt::Key_Home: return QChar(KeyCode::Home);
    case Qt::Key_End: return QChar(KeyCode::End);
    case Qt::Key_Enter: return QChar(KeyCode::Enter);
    case Qt::Key_Return: return QChar(KeyCode::Return);
    case Qt::Key_Backspace: return QChar(KeyCode::Backspace);
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return QChar(KeyCode::Tab);
    case Qt::Key_Escape: return QChar(KeyCode::Escape);
    case Qt::Key_Left: return QChar(KeyCode::Left);
    case Qt::Key_Right: return QChar(KeyCode::Right);
    case Qt::Key_Up: return QChar(KeyCode::Up);
    case Qt::Key_Down: return QChar(KeyCode::Down);
    case Qt::Key_Delete: return QChar(KeyCode::Delete);
    default: return text.isEmpty() ? QChar() : text.at(0);
    }
}

} // namespace recipients
