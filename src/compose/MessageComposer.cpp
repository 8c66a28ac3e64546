#include "MessageComposer.h"

#include "compose/HeaderWords.h"
#include "compose/PreparedTexts.h"
#include "personalise/ConditionalText.h"
#include "personalise/ValueMarks.h"
#include "platform/Text.h"
#include "recipients/AddressCleaning.h"

#include <QUrl>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace compose {

namespace {

const QByteArray kCRLF = "\r\n";

// Header values never carry a line break, a tab or another control
// character: a recipient's data must not be able to add a header line (or
// an SMTP command), and a header field holds printable text only.
QString headerValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c.unicode() == 0)
            continue;
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(u' ') : c;
    }
    return out;
}

// Every line of `line` (lines joined by CRLF) within 998 octets.
bool keepsLineLimit(const QByteArray& line)
{
    qsizetype from = 0;
    for (qsizetype end = line.indexOf(kCRLF); end >= 0; end = line.indexOf(kCRLF, from)) {
        if (end - from > kMaxHeaderLine)
            return false;
        from = end + kCRLF.size();
    }
    return line.size() - from <= kMaxHeaderLine;
}

// Appends the header line "name: value", folded at white space when it is
// longer than 998 octets. A line that cannot be brought within the limit is
// left out: only an address that run set-up and the document check refuse
// (a thousand octets without a blank) can make one.
void appendLine(QByteArray& header, QByteArrayView name, const QByteArray& value)
{
    const qsizetype prefixLength = name.size() + 2;
    QByteArray folded = value;
    if (!keepsLineLimit(name.toByteArray() + ": " + value)) {
        if (value.contains(kCRLF))
            return;
        std::optional<QByteArray> atBlanks = FoldAtWhiteSpace(value, prefixLength);
        if (!atBlanks)
            return;
        folded = *std::move(atBlanks);
    }
    header += name.toByteArray() + ": " + folded + kCRLF;
}

// The addresses of a free address text (the default To) in their wire form;
// everything around them as it stands.
QString aceAddresses(const QString& text)
{
    static const QString separators = QStringLiteral(" \t,;<>()\"");
    QString out;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = from;
        while (end < text.size() && !separators.contains(text[end]))
            ++end;
        const QString word = text.mid(from, end - from);
        out += word.contains(u'@') ? recipients::AceAddress(word) : word;
        if (end < text.size())
            out += text[end];
        from = end + 1;
    }
    return out;
}

// An address for a header: one line, its domain in IDNA form.
QByteArray wireAddress(const QString& address)
{
    return recipients::AceAddress(headerValue(address)).toUtf8();
}

// A default To text of addresses, or nothing when it cannot make a line.
std::optional<QByteArray> addressListValue(const QString& list)
{
    const QByteArray value = list.toLatin1();
    if (4 + value.size() <= kMaxHeaderLine)
        return value;
    if (std::optional<QByteArray> folded = FoldAtWhiteSpace(value, 4))
        return folded;
    // "a@x.de,b@y.de": a blank after a comma changes no address.
    return FoldAtWhiteSpace(QByteArray(value).replace(",", ", "), 4);
}

// `text` with each span from `open` to the next `close` (both included)
// replaced by `span` of it, and the text between spans by `between` of it;
// an `open` without its `close` is text between spans.
template <typename Between, typename Span>
QString MapSpans(const QString& text, QChar open, QChar close, const Between& between, const Span& span)
{
    QString out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, pos);
        const qsizetype end = start < 0 ? -1 : text.indexOf(close, start);
        if (end < 0)
            return out + between(text.mid(pos));
        out += between(text.mid(pos, start - pos)) + span(text.mid(start, end - start + 1));
        pos = end + 1;
    }
}

class Composer {
public:
    explicit Composer(const MessageInput& in)
        : m_in(in), m_snap(*in.snapshot), m_cs(in.snapshot->charset), m_texts(*in.texts),
          m_prepared(in.prepared ? in.prepared : std::make_shared<const PreparedTexts>(m_snap, m_texts))
    {
    }

    ComposedMessage run()
    {
        ComposedMessage out;
        out.attachmentsSkipped = m_snap.attachmentRows > 0;
        out.charactersOutside = charactersOutsideParts();
        if (!out.charactersOutside.isEmpty()) {
            // A "?" in place of a letter reaches no reader: this recipient's
            // message goes in UTF-8, declared so, and the others stay as
            // the document says.
            m_prepared = m_prepared->inUtf8(m_snap, m_texts);
            m_partTexts.clear();
        }
        m_out.reserve(m_prepared->sizeHint());
        headerBlock();
        switch (m_snap.mailFormat) {
        case MailFormat::StyledText: styledText(); break;
        case MailFormat::WebPage: htmlThruUrl(); break;
        case MailFormat::HtmlOnly: htmlOnly(); break;
        case MailFormat::TextAndHtml: htmlText(); break;
        case MailFormat::PlainText:
        default: plainText(); break;
        }
        // The line end that precedes the end-of-data line.
        m_out += kCRLF;
        out.data = std::move(m_out);
        return out;
    }

private:
    // ---- building blocks ------------------------------------------------------
    QString merge(const QString& text, personalise::InsertedValues values = personalise::InsertedValues::AsTheyAre) const
    {
        return personalise::mergeTags(text, m_in.entries, m_in.pointer, m_snap.tags, values);
    }
    QString mergeMarked(const QString& text) const { return merge(text, personalise::InsertedValues::Marked); }
    QString personalise(const QString& text) const
    {
        return personalise::UnmarkAsText(personalise::SelectText(mergeMarked(text)));
    }
    QByteArray enc(const QString& value, qsizetype prefixLength, qsizetype suffixLength = 0) const
    {
        return EncodeHeaderValue(m_cs, headerValue(value), prefixLength, suffixLength);
    }
    const QByteArray& charsetName() const { return m_prepared->charsetParameter(); }

    // The part made for this recipient, before encoding; made once, as the
    // set check reads it before it is encoded.
    const QString& partText(const PreparedPart& part)
    {
        auto found = m_partTexts.find(&part);
        if (found == m_partTexts.end())
            found = m_partTexts.emplace(&part, part.text([this](const QString& t) { return mergeMarked(t); })).first;
        return found->second;
    }

    // The parts of the chosen shape, the signatures included.
    std::vector<const PreparedPart*> partsOfShape() const
    {
        const PreparedTexts& p = *m_prepared;
        switch (m_snap.mailFormat) {
        case MailFormat::StyledText: return {&p.body(), &p.signature(), &p.styledHtml(), &p.styledSignature()};
        case MailFormat::WebPage: return {}; // the page goes in the set it names
        case MailFormat::HtmlOnly: return {&p.htmlPart()};
        case MailFormat::TextAndHtml: return {&p.plainAlternative(), &p.signature(), &p.htmlPart()};
        case MailFormat::PlainText: break;
        }
        return {&p.body(), &p.signature()};
    }

    // The characters of this recipient's parts that the document's set
    // cannot hold, each once.
    QString charactersOutsideParts()
    {
        QString outside;
        for (const PreparedPart* part : partsOfShape()) {
            const QString found = part->fixed ? part->charactersOutside : CharactersOutside(m_cs, partText(*part));
            for (const QChar c : found)
                if (!outside.contains(c))
                    outside += c;
        }
        return outside;
    }
    // Encode(the part made for this recipient); a part that no recipient
    // changes was encoded when the run's texts were prepared.
    void appendPart(QByteArray& out, const PreparedPart& part)
    {
        if (part.fixed)
            out += *part.fixed;
        else
            m_prepared->encoder().append(out, partText(part));
    }

    /// The recipient whose message this is (the pointer stands past it).
    const personalise::DeliveryEntry* recipient() const { return personalise::entryAt(m_in.entries, m_in.pointer - 1); }

    // UTF-16 text carries its line ends inside its own bytes: a CRLF written
    // between its pieces would be read as a character of the text.
    bool lineEndsEmbedded() const { return IsUtf16(m_prepared->charset()); }

    // The text part, then CRLF CRLF and the text signature when there is one.
    void appendTextAndSignature(const PreparedPart& text)
    {
        if (m_texts.Signature.isEmpty()) {
            appendPart(m_out, text);
        } else if (lineEndsEmbedded()) {
            m_prepared->encoder().append(m_out, partText(text) + QStringLiteral("\r\n\r\n") + partText(m_prepared->signature()));
        } else {
            appendPart(m_out, text);
            m_out += "\r\n\r\n";
            appendPart(m_out, m_prepared->signature());
        }
    }

    // What follows a part's encoded text before a delimiter line: `lineEnds`
    // CRLFs, the last of them the delimiter's own. In UTF-16 only that one:
    // the empty lines would be stray characters of the text.
    QByteArray beforeDelimiter(int lineEnds) const
    {
        return lineEndsEmbedded() ? kCRLF : kCRLF.repeated(lineEnds);
    }
    // What follows the encoded text of a single-part message before the
    // final CRLF: a line end, or in UTF-16 a soft line break, so the
    // message's last line end is no character of the text.
    QByteArray beforeMessageEnd() const
    {
        return lineEndsEmbedded() ? QByteArray("=") : kCRLF;
    }

    QByteArray transferEncoding() const
    {
        return m_prepared->encoder().sendsSevenBit() ? "7bit" : "quoted-printable";
    }

    void appendTextPartHeader()
    {
        m_out += "Content-Type: text/plain; charset=" + charsetName() + "; format=flowed\r\n"
                 "Content-transfer-encoding: " + transferEncoding() + "\r\n\r\n";
    }
    void appendHtmlPartHeader()
    {
        m_out += "Content-Type: text/html; charset=" + charsetName() + "\r\n"
                 "Content-transfer-encoding: " + transferEncoding() + "\r\n\r\n";
    }
    void appendAlternativeOpening(const QByteArray& boundary)
    {
        // Folded before the boundary: on one line it runs past 78 octets.
        m_out += "Content-Type: multipart/alternative;\r\n Boundary=\"" + boundary + "\"\r\n\r\n";
        m_out += m_prepared->preamble();
        m_out += "--" + boundary + kCRLF;
    }

    // ---- the header block ---------------------------------------------------------
    void headerBlock()
    {
        // Custom rows, merged once; a row whose value merges to nothing or
        // whose name could break the header is left out.
        struct Row {
            QString name;
            QString value;
        };
        std::vector<Row> custom;
        for (const auto& [name, value] : m_snap.CustomHeader) {
            const QString n = text::Trim(name);
            const QString v = text::Trim(mergeHeaderValue(text::Trim(value)));
            if (!v.isEmpty() && CheckHeaderName(n) == HeaderNameFault::None)
                custom.push_back({n, v});
        }
        const auto customNamed = [&](const char* field) {
            for (const Row& r : custom)
                if (text::Equal(r.name, QString::fromLatin1(field)))
                    return true;
            return false;
        };
        const auto isX = [](const QString& name) { return name.left(2).compare(QStringLiteral("X-"), Qt::CaseInsensitive) == 0; };

        QByteArray& h = m_out;
        if (!customNamed("Date"))
            h += "Date: " + Date_EncodeInternetDate(m_in.now) + kCRLF;
        h += "Mime-version: 1.0\r\n";
        if (!customNamed("Subject"))
            appendLine(h, "Subject", enc(personalise(m_texts.Subject), 9));
        for (const Row& r : custom)
            if (!isX(r.name))
                appendLine(h, r.name.toLatin1(), customValue(r.name, r.value));
        if (!customNamed("From")) {
            const QString name = text::Trim(QString(m_snap.senderName).replace(u',', u' '));
            appendLine(h, "From", MailboxValue(m_cs, name, m_snap.senderAddress, 6));
        }
        if (!customNamed("To")) {
            if (m_snap.personalised) {
                const auto part = [](const QString& s) { return text::Trim(QString(s).replace(u',', u' ')); };
                static const personalise::DeliveryEntry nobody;
                const personalise::DeliveryEntry& to = recipient() ? *recipient() : nobody;
                const QString name = text::Trim(part(to.firstName) + u' ' + part(to.lastName));
                appendLine(h, "To", MailboxValue(m_cs, name, to.address, 4));
            } else if (!m_snap.defaultToHeader.isEmpty()) {
                defaultTo(m_snap.defaultToHeader);
            } else {
                h += "To: Undisclosed-Recipients:;\r\n";
            }
        }
        h += "Message-Id: " + m_in.messageId + kCRLF;
        if (m_snap.returnReceipt)
            appendLine(h, "Disposition-Notification-To", '<' + wireAddress(m_snap.senderAddress) + '>');
        if (!customNamed("Reply-To") && !m_snap.replyTo.isEmpty())
            appendLine(h, "Reply-To", wireAddress(m_snap.replyTo));
        for (const Row& r : custom)
            if (isX(r.name))
                appendLine(h, r.name.toLatin1(), customValue(r.name, r.value));
        if (!customNamed("X-Priority") && m_snap.priority != 2)
            h += "X-Priority: " + QByteArray::number(m_snap.priority + 1) + kCRLF;
        static const char* const precedence[] = {"", "Bulk", "Junk", "list"};
        if (m_snap.precedence > 0 && m_snap.precedence < 4 && !customNamed("Precedence"))
            h += QByteArray("Precedence: ") + precedence[m_snap.precedence] + kCRLF;
    }

    // A custom header value with its tags merged. A URL between "<" and
    // ">" (List-Unsubscribe, List-Help: it names its scheme with a ":") gets
    // a recipient's value percent-encoded, so an address with "+" or "@", a
    // blank or a letter beyond ASCII leaves it one valid URL; any other
    // text is merged as it is.
    QString mergeHeaderValue(const QString& value) const
    {
        return MapSpans(value, u'<', u'>', [this](const QString& text) { return merge(text); },
                        [this](const QString& span) {
                            const QString inner = span.mid(1, span.size() - 2);
                            return u'<' + (inner.contains(u':') ? mergeIntoUrl(inner) : merge(inner)) + u'>';
                        });
    }

    QString mergeIntoUrl(const QString& url) const
    {
        return MapSpans(url, u'[', u']', [](const QString& text) { return text; },
                        [this](const QString& tag) {
                            const QString merged = merge(tag);
                            return merged == tag ? tag : QString::fromLatin1(QUrl::toPercentEncoding(merged));
                        });
    }

    // A custom header value for its line. One that lists URLs or addresses
    // in angle brackets is folded between them where its line would pass
    // 78 octets, never inside one.
    QByteArray customValue(const QString& name, const QString& value) const
    {
        const qsizetype prefixLength = name.size() + 2;
        QByteArray encoded = enc(value, prefixLength);
        if (value.contains(u'<') && !encoded.contains('\n') && prefixLength + encoded.size() > kFoldedHeaderLine) {
            if (std::optional<QByteArray> folded = FoldAtWhiteSpace(encoded, prefixLength))
                encoded = *std::move(folded);
        }
        return encoded;
    }

    // A default To text: a group name ("Kunden:;") or addresses.
    void defaultTo(const QString& text)
    {
        if (text::InStr(text, QStringLiteral("@")) < 2) {
            m_out += "To: " + enc(text, 4, 2) + ":;" + kCRLF;
            return;
        }
        const QString list = aceAddresses(headerValue(text));
        if (!text::IsAscii(list)) {
            m_out += "To: " + enc(list, 4) + kCRLF;
            return;
        }
        // Encoded words would hide the addresses: a list that no folding
        // brings within the limit goes as undisclosed recipients.
        const std::optional<QByteArray> value = addressListValue(list);
        m_out += "To: " + (value ? *value : QByteArray("Undisclosed-Recipients:;")) + kCRLF;
    }

    // ---- the shapes -------------------------------------------------------------------
    void plainText()
    {
        m_out += "Content-type: text/plain; charset=" + charsetName()
            + "; format=flowed\r\nContent-transfer-encoding: " + transferEncoding() + "\r\n\r\n";
        appendTextAndSignature(m_prepared->body());
        m_out += beforeMessageEnd();
    }

    void styledText()
    {
        const QByteArray b = NewBoundary(m_in.now, m_in.random);
        appendAlternativeOpening(b);
        appendTextPartHeader();
        appendTextAndSignature(m_prepared->body());
        m_out += beforeDelimiter(3) + "--" + b + kCRLF;
        appendHtmlPartHeader();
        if (m_texts.Signature.isEmpty()) {
            appendPart(m_out, m_prepared->styledHtml());
        } else {
            // The signature goes in before encoding: in the encoded HTML a
            // soft line break can split the end tag it is put before.
            QString html = partText(m_prepared->styledHtml());
            static const QString endTag = QStringLiteral("</body>");
            const qsizetype at = text::IndexOf(html, endTag);
            if (at >= 0)
                html.replace(at, endTag.size(),
                             QStringLiteral("\r\n\r\n") + partText(m_prepared->styledSignature()) + QStringLiteral("\r\n</BODY>"));
            m_prepared->encoder().append(m_out, html);
        }
        m_out += beforeDelimiter(2) + "--" + b + "--" + kCRLF + kCRLF;
    }

    void htmlOnly()
    {
        appendHtmlPartHeader();
        appendPart(m_out, m_prepared->htmlPart());
        m_out += beforeMessageEnd();
    }

    void htmlText()
    {
        const QByteArray b = NewBoundary(m_in.now, m_in.random);
        appendAlternativeOpening(b);
        appendTextPartHeader();
        // The plain text is made before encoding, so no soft line break or
        // escape is torn apart.
        appendTextAndSignature(m_prepared->plainAlternative());
        m_out += beforeDelimiter(1) + "--" + b + kCRLF;
        appendHtmlPartHeader();
        appendPart(m_out, m_prepared->htmlPart());
        m_out += beforeDelimiter(2) + "--" + b + "--" + kCRLF + kCRLF;
    }

    void htmlThruUrl()
    {
        m_out += "Content-Type: text/html; charset=" + m_prepared->pageCharsetParameter()
            + "\r\nContent-transfer-encoding: quoted-printable\r\n\r\n";
        m_out += m_prepared->page();
        m_out += kCRLF;
    }

    const MessageInput& m_in;
    const ComposeSnapshot& m_snap;
    const MailCharset& m_cs;
    const MessageTexts& m_texts;
    std::shared_ptr<const PreparedTexts> m_prepared;
    std::map<const PreparedPart*, QString> m_partTexts;
    QByteArray m_out;
};

} // namespace

HeaderNameFault CheckHeaderName(const QString& name)
{
    if (name.isEmpty())
        return HeaderNameFault::Empty;
    for (const QChar c : name)
        if (c.unicode() <= 32 || c.unicode() >= 127 || c == u':')
            return HeaderNameFault::NotPrintable;
    return name.size() > kMaxHeaderName ? HeaderNameFault::TooLong : HeaderNameFault::None;
}

QByteArray MailboxValue(const MailCharset& cs, const QString& name, const QString& address, qsizetype prefixLength)
{
    const QByteArray mailbox = '<' + wireAddress(address) + '>';
    const QString shownName = headerValue(name);
    if (shownName.isEmpty())
        return mailbox;
    QByteArray shown;
    if (text::IsAscii(shownName)) {
        // RFC 5322 lets a phrase hold atoms only: a name with a special
        // ("Dr. med. Anna Weber") is a quoted string.
        static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
        shown = shownName.toLatin1();
        if (std::any_of(shownName.cbegin(), shownName.cend(), [](QChar c) { return specials.contains(c); })) {
            QString q = shownName;
            q.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
            shown = '"' + q.toLatin1() + '"';
        }
        // A name that would take the line past 998 octets is folded at its
        // blanks, or goes as encoded words on lines of their own.
        if (prefixLength + shown.size() + 1 + mailbox.size() > kMaxHeaderLine) {
            std::optional<QByteArray> folded = FoldAtWhiteSpace(shown, prefixLength, 1 + mailbox.size());
            shown = folded ? *std::move(folded) : EncodedWordLines(cs, shownName, WordPlace::Phrase, prefixLength);
        }
    } else {
        // Readers that take a name apart word by word show a blank between
        // two encoded words, so a name stays one word while it can: in the
        // shorter "B" form when the "Q" form is too long.
        shown = IsoQuotedPrintableEncode(cs, shownName, false, WordPlace::Phrase);
        if (shown.size() > kMaxEncodedWord)
            shown = ShortestEncodedWord(cs, shownName);
        if (shown.size() > kMaxEncodedWord)
            shown = EncodedWordLines(cs, shownName, WordPlace::Phrase, prefixLength);
    }
    // The address goes on a line of its own when it would take the name's
    // last line past 78 octets.
    const qsizetype lastLine = shown.size() - (shown.lastIndexOf('\n') + 1) + (shown.contains('\n') ? 0 : prefixLength);
    const bool ownLine = shown.contains("=?") && lastLine + 1 + mailbox.size() > kFoldedHeaderLine;
    return shown + (ownLine ? "\r\n " : " ") + mailbox;
}

RandomSource DefaultRandomSource()
{
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

QByteArray Date_EncodeInternetDate(const QDateTime& when)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = when.date();
    const QTime t = when.time();
    const int offset = when.offsetFromUtc() / 60;
    const int a = std::abs(offset);
    const QByteArray zone = (offset < 0 ? "-" : "+") + QByteArray::number(a / 60).rightJustified(2, '0')
        + QByteArray::number(a % 60).rightJustified(2, '0');
    const auto two = [](int v) { return QByteArray::number(v).rightJustified(2, '0'); };
    return QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + ' ' + months[d.month() - 1] + ' '
        + QByteArray::number(d.year()) + ' ' + two(t.hour()) + ':' + two(t.minute()) + ':' + two(t.second()) + ' '
        + zone;
}

QByteArray NewBoundary(const QDateTime& when, const RandomSource& random)
{
    QByteArray b = "--=BOUNDARY_" + QByteArray::number(when.date().month()) + QByteArray::number(when.date().day())
        + QByteArray::number(when.time().hour()) + QByteArray::number(when.time().minute());
    for (int group = 0; group < 4; ++group) {
        b += '_';
        for (int i = 0; i < 4; ++i)
            b += char(65 + int(random() * 25));
    }
    return b;
}

ComposedMessage ComposeMessage(const MessageInput& input)
{
    return Composer(input).run();
}

} // namespace compose
