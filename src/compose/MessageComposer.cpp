#include "MessageComposer.h"

#include "compose/HeaderWords.h"
#include "compose/HtmlText.h"
#include "compose/QuotedPrintable.h"
#include "compose/TarnwickWrapingLib_v3.h"
#include "personalise/ConditionalStatements_v3.h"
#include "platform/Text.h"

#include <algorithm>
#include <random>

namespace compose {

namespace {

const QByteArray kCRLF = "\r\n";

// Header values never carry a line break or a tab: a recipient's data must
// not be able to add a header line (or an SMTP command).
QString headerValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c.unicode() == 0)
            continue;
        out += (c == u'\r' || c == u'\n' || c == u'\t') ? QChar(u' ') : c;
    }
    return out;
}

// A custom header name is written only when it is printable ASCII without
// ":" or a blank.
bool isHeaderName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (c.unicode() <= 32 || c.unicode() >= 127 || c == u':')
            return false;
    return true;
}

bool isAscii(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() >= 128)
            return false;
    return true;
}

QByteArray quoted(const QString& cs)
{
    return '"' + cs.toLatin1() + '"';
}

class Composer {
public:
    explicit Composer(const MessageInput& in)
        : m_in(in), m_snap(*in.snapshot), m_cs(in.snapshot->charset), m_texts(*in.texts)
    {
        m_mBody = m_texts.Body;
        m_mHTMLStart = TarnwickWrapingLib_v3::HTML_GetStartTagFromCode(m_mBody);
    }

    ComposedMessage run()
    {
        ComposedMessage out;
        out.attachmentsSkipped = m_snap.attachmentRows > 0;
        const QByteArray header = headerBlock();
        switch (m_snap.SMTP_HTML) {
        case 4: out.data = styledText(header); break;
        case 3: out.data = htmlThruUrl(header); break;
        case 2: out.data = htmlOnly(header); break;
        case 1: out.data = htmlText(header); break;
        default: out.data = plainText(header); break;
        }
        // The line end that precedes the end-of-data line.
        out.data += kCRLF;
        return out;
    }

private:
    // ---- building blocks ------------------------------------------------------
    QString merge(const QString& text) const
    {
        return personalise::Mail_ProcessTags(text, m_in.entries, m_in.pointer, m_snap.tags);
    }
    QString personalise(const QString& text) const { return ConditionalStatements_v3::SelectText(merge(text)); }
    QByteArray encode(const QString& text) const
    {
        return QuotedPrintable::QuotedPrintableEncode(ConvertString(m_cs, text));
    }
    QByteArray enc(const QString& value, qsizetype prefixLength) const
    {
        return EncodeHeaderValue(m_cs, headerValue(value), prefixLength);
    }
    QByteArray charsetName() const { return quoted(m_cs.Prefs_CharSet); }

    // A display name before "<address>": encoded words when it needs them,
    // a quoted string for an ASCII name with specials, then one blank.
    QByteArray displayName(const QString& rawName, qsizetype prefixLength) const
    {
        const QString name = headerValue(rawName);
        if (name.isEmpty())
            return {};
        const QByteArray encoded = enc(name, prefixLength);
        if (isAscii(name) && encoded == name.toLatin1()) {
            static const QString specials = QStringLiteral("()<>[]:;@\\,\"");
            bool special = false;
            for (const QChar c : name)
                special = special || specials.contains(c);
            if (special) {
                QString q = name;
                q.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
                return '"' + q.toLatin1() + "\" ";
            }
        }
        return encoded + ' ';
    }

    QString entryField(int n) const
    {
        const int index = m_in.pointer - 2; // the pointer stands past the recipient
        if (index < 0 || index >= m_in.entries.size())
            return {};
        return text::NthField(m_in.entries.at(index), QStringLiteral("\t"), n);
    }

    QByteArray textSignature() const
    {
        if (m_texts.Signature.isEmpty())
            return {};
        return encode(merge(m_texts.Signature));
    }

    QByteArray preamble() const
    {
        const QString text = QStringLiteral("Die Nachricht ist im MIME-Format. Da Ihr E-Mail-Programm dieses Format nicht\r\n"
                                            "unterstützt, werden einzelne oder alle Nachrichten nicht lesbar sein.");
        const QByteArray bytes = PreambleIsUtf8(m_cs) ? text.toUtf8() : ConvertString(m_cs, text).bytes();
        return bytes + kCRLF + kCRLF;
    }

    QByteArray textPartHeader() const
    {
        return "Content-Type: text/plain; charset=" + charsetName() + "; format=flowed\r\n"
               "Content-transfer-encoding: quoted-printable\r\n\r\n";
    }
    QByteArray htmlPartHeader() const
    {
        return "Content-Type: text/html; charset=" + charsetName() + "\r\n"
               "Content-transfer-encoding: quoted-printable\r\n\r\n";
    }
    QByteArray alternativeOpening(const QByteArray& boundary) const
    {
        return "Content-Type: multipart/alternative; Boundary=\"" + boundary + "\"\r\n\r\n" + preamble() + "--"
            + boundary + kCRLF;
    }

    // The text between the first and the second start tag (or to the end).
    QString betweenStartTags(const QString& text) const
    {
        const qsizetype first = text::IndexOf(text, m_mHTMLStart);
        if (first < 0)
            return {};
        const qsizetype from = first + m_mHTMLStart.size();
        const qsizetype second = text::IndexOf(text, m_mHTMLStart, from);
        return second < 0 ? text.mid(from) : text.mid(from, second - from);
    }

    QByteArray htmlPart() const
    {
        return encode(m_mHTMLStart + personalise(betweenStartTags(m_mBody)));
    }

    // The plain-text alternative of a text|HTML body: the text before the
    // HTML, or, when there is none, the HTML made plain. The plain text is
    // made before encoding, so no soft line break or escape is torn apart.
    QByteArray plainAlternative() const
    {
        const qsizetype at = text::IndexOf(m_mBody, m_mHTMLStart);
        const QString before = at < 0 ? m_mBody : m_mBody.left(at);
        const bool onlyLineEnds = std::all_of(before.cbegin(), before.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
        if (onlyLineEnds) {
            return encode(TarnwickWrapingLib_v3::Text_Hardwrap(
                String_HTMLToolsLib_v1::stripHTML(personalise(m_mBody))));
        }
        return encode(personalise(before));
    }

    // ---- the header block ---------------------------------------------------------
    QByteArray headerBlock()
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
            const QString v = text::Trim(merge(text::Trim(value)));
            if (!v.isEmpty() && isHeaderName(n))
                custom.push_back({n, v});
        }
        const auto customNamed = [&](const char* field) {
            for (const Row& r : custom)
                if (text::Equal(r.name, QString::fromLatin1(field)))
                    return true;
            return false;
        };
        const auto isX = [](const QString& name) { return name.left(2).compare(QStringLiteral("X-"), Qt::CaseInsensitive) == 0; };

        QByteArray h;
        if (!customNamed("Date"))
            h += "Date: " + Date_EncodeInternetDate(m_in.now) + kCRLF;
        h += "Mime-version: 1.0\r\n";
        if (!customNamed("Subject"))
            h += "Subject: " + enc(personalise(m_texts.Subject), 9) + kCRLF;
        for (const Row& r : custom)
            if (!isX(r.name))
                h += r.name.toLatin1() + ": " + enc(r.value, r.name.size() + 2) + kCRLF;
        if (!customNamed("From")) {
            const QString name = text::Trim(QString(m_snap.Ed_Name).replace(u',', u' '));
            h += "From: " + displayName(name, 6) + '<' + headerValue(m_snap.ED_From).toUtf8() + '>' + kCRLF;
        }
        if (!customNamed("To")) {
            if (m_snap.SMTP_Custom) {
                const auto part = [](const QString& s) { return text::Trim(QString(s).replace(u',', u' ')); };
                const QString name = text::Trim(part(entryField(1)) + u' ' + part(entryField(4)));
                h += "To: " + displayName(name, 4) + '<' + headerValue(entryField(2)).toUtf8() + '>' + kCRLF;
            } else if (!m_snap.ED_DefaultToHeader.isEmpty()) {
                const QString to = m_snap.ED_DefaultToHeader;
                h += "To: " + enc(to, 4) + (text::InStr(to, QStringLiteral("@")) < 2 ? ":;" : "") + kCRLF;
            } else {
                h += "To: Undisclosed-Recipients:;\r\n";
            }
        }
        h += "Message-Id: " + m_in.messageId + kCRLF;
        if (m_snap.Check_ReturnRecept)
            h += "Disposition-Notification-To: <" + headerValue(m_snap.ED_From).toUtf8() + '>' + kCRLF;
        if (!customNamed("Reply-To") && !m_snap.ED_ReplyTo.isEmpty())
            h += "Reply-To: " + headerValue(m_snap.ED_ReplyTo).toUtf8() + kCRLF;
        for (const Row& r : custom)
            if (isX(r.name))
                h += r.name.toLatin1() + ": " + enc(r.value, r.name.size() + 2) + kCRLF;
        if (!customNamed("X-Priority") && m_snap.Popup_Priority != 2)
            h += "X-Priority: " + QByteArray::number(m_snap.Popup_Priority + 1) + kCRLF;
        static const char* const precedence[] = {"", "Bulk", "Junk", "list"};
        if (m_snap.Pop_Precedence > 0 && m_snap.Pop_Precedence < 4 && !customNamed("Precedence"))
            h += QByteArray("Precedence: ") + precedence[m_snap.Pop_Precedence] + kCRLF;
        return h;
    }

    // ---- the shapes -------------------------------------------------------------------
    QByteArray plainText(const QByteArray& header) const
    {
        QByteArray body = encode(personalise(m_mBody));
        if (!m_texts.Signature.isEmpty())
            body += kCRLF + kCRLF + textSignature();
        return header + "Content-type: text/plain; charset=" + charsetName()
            + "; format=flowed\r\nContent-transfer-encoding: quoted-printable\r\n\r\n" + body + kCRLF;
    }

    QByteArray styledText(const QByteArray& header) const
    {
        const QByteArray b = NewBoundary(m_in.now, m_in.random);
        const QString body = QString(m_mBody).remove(QChar(0));
        QByteArray out = header + alternativeOpening(b) + textPartHeader() + encode(personalise(body));
        if (!m_texts.Signature.isEmpty())
            out += kCRLF + kCRLF + textSignature();
        out += kCRLF;
        out += kCRLF + kCRLF + "--" + b + kCRLF;
        out += "Content-Type: text/html; charset=" + charsetName() + kCRLF;
        out += "Content-transfer-encoding: quoted-printable\r\n\r\n";
        QByteArray html = encode(personalise(m_snap.StyledTextHTMLCode));
        if (!m_texts.Signature.isEmpty()) {
            const qsizetype at = html.toLower().indexOf("</body>");
            if (at >= 0)
                html.replace(at, 7, kCRLF + kCRLF + encode(merge(m_snap.StyledTextSigCode)) + kCRLF + "</BODY>");
        }
        out += html + kCRLF + kCRLF + "--" + b + "--" + kCRLF + kCRLF;
        return out;
    }

    QByteArray htmlOnly(const QByteArray& header) const { return header + htmlPartHeader() + htmlPart() + kCRLF; }

    QByteArray htmlText(const QByteArray& header) const
    {
        const QByteArray b = NewBoundary(m_in.now, m_in.random);
        QByteArray body = plainAlternative();
        if (!m_texts.Signature.isEmpty())
            body += kCRLF + kCRLF + textSignature();
        body += kCRLF + "--" + b + kCRLF + htmlPartHeader() + m_mHTMLStart.toLatin1()
            + encode(personalise(betweenStartTags(m_texts.Body))) + kCRLF + kCRLF + "--" + b + "--" + kCRLF + kCRLF;
        return header + alternativeOpening(b) + textPartHeader() + body;
    }

    QByteArray htmlThruUrl(const QByteArray& header) const
    {
        // The page may name its own set; it is used only when it is a plain
        // charset token that a converter exists for.
        const QString named = text::Trim(twToolbox::HTML_GetCharsetFromCode(m_mBody));
        static const QString tokenChars = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-.^_`{|}~");
        bool token = !named.isEmpty();
        for (const QChar c : named)
            token = token && tokenChars.contains(c);
        const std::optional<TextEncoding> pageSet = token ? LookupInternetCharset(named) : std::nullopt;
        QByteArray body;
        QString label;
        if (pageSet && pageSet->isValid()) {
            label = named;
            body = QuotedPrintable::QuotedPrintableEncode(pageSet->encode(m_mBody));
        } else {
            label = m_cs.Prefs_CharSet;
            body = encode(m_mBody);
        }
        return header + "Content-Type: text/html; charset=" + quoted(label)
            + "\r\nContent-transfer-encoding: quoted-printable\r\n\r\n" + body + kCRLF;
    }

    const MessageInput& m_in;
    const ComposeSnapshot& m_snap;
    const MailCharset& m_cs;
    const MessageTexts& m_texts;
    QString m_mBody;
    QString m_mHTMLStart;
};

} // namespace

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
    QByteArray zone = "GMT";
    if (offset != 0) {
        const int a = std::abs(offset);
        zone = (offset < 0 ? "-" : "+") + QByteArray::number(a / 60).rightJustified(2, '0')
            + QByteArray::number(a % 60).rightJustified(2, '0');
    }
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
