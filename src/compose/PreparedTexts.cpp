#include "PreparedTexts.h"

#include "compose/HtmlText.h"
#include "compose/QuotedPrintable.h"
#include "compose/PlainTextLayout.h"
#include "personalise/ConditionalText.h"
#include "personalise/ValueMarks.h"
#include "platform/Text.h"

#include <algorithm>

namespace compose {

namespace {

/// A parameter value as a quoted string.
QByteArray quoted(const QString& value)
{
    return '"' + value.toLatin1() + '"';
}

/// The text between the first and the second `marker` (or to the end).
QString betweenMarkers(const QString& text, const QString& marker)
{
    const qsizetype first = text::IndexOf(text, marker);
    if (first < 0)
        return {};
    const qsizetype from = first + marker.size();
    const qsizetype second = text::IndexOf(text, marker, from);
    return second < 0 ? text.mid(from) : text.mid(from, second - from);
}

/// A web page's charset as it is written into the message: the page's own
/// when it names a plain charset token that a converter exists for.
std::optional<TextEncoding> pageCharset(const QString& named)
{
    static const QString tokenChars = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-.^_`{|}~");
    bool token = !named.isEmpty();
    for (const QChar c : named)
        token = token && tokenChars.contains(c);
    const std::optional<TextEncoding> set = token ? LookupInternetCharset(named) : std::nullopt;
    return set && set->isValid() ? set : std::nullopt;
}

} // namespace

QString PreparedPart::text(const std::function<QString(const QString&)>& merge) const
{
    // Plain parts are sent as format=flowed, HTML parts as they are.
    const auto unmark = html ? personalise::UnmarkAsHtml : personalise::UnmarkAsText;
    const auto flowed = [this](const QString& plain) { return html ? plain : SpaceStuffed(plain); };
    switch (making) {
    case Making::MergeOnly:
        return flowed(unmark(merge(source)));
    case Making::PlainFromHtml:
        // Made plain with the marks in place, the values keep every character.
        return SpaceStuffed(compose::reflow(personalise::UnmarkAsText(
            compose::html::stripHTML(personalise::SelectText(merge(source)))), SoftBreaks::Kept));
    case Making::Personalise:
        break;
    }
    const QString chosen = unmark(personalise::SelectText(merge(source)));
    return prefix.isEmpty() ? flowed(chosen) : prefix + flowed(chosen);
}

PreparedTexts::PreparedTexts(const ComposeSnapshot& snapshot, const MessageTexts& texts)
    : m_charset(snapshot.charset), m_encoder(snapshot.charset)
{
    using Making = PreparedPart::Making;
    const QString& body = texts.Body;
    const QString htmlStart = compose::HTML_GetStartTagFromCode(body);
    switch (snapshot.mailFormat) {
    case MailFormat::PlainText:
        m_body.source = body;
        break;
    case MailFormat::TextAndHtml: {
        // The plain part is the text before the HTML, or, when there is
        // none, the HTML made plain.
        const qsizetype at = text::IndexOf(body, htmlStart);
        const QString before = at < 0 ? body : body.left(at);
        const bool onlyLineEnds =
            std::all_of(before.cbegin(), before.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
        m_plain = onlyLineEnds ? PreparedPart{Making::PlainFromHtml, false, {}, body, {}, {}}
                               : PreparedPart{Making::Personalise, false, {}, before, {}, {}};
        [[fallthrough]]; // the HTML part as in HTML only
    }
    case MailFormat::HtmlOnly:
        // The marker is encoded with the part, so it counts in the first line.
        m_html = {Making::Personalise, true, htmlStart, betweenMarkers(body, htmlStart), {}, {}};
        break;
    case MailFormat::WebPage: {
        // The fetched page goes out as it is, the same for every recipient.
        const QString named = text::Trim(compose::html::HTML_GetCharsetFromCode(body));
        if (const std::optional<TextEncoding> set = pageCharset(named)) {
            m_pageCharsetParameter = quoted(named);
            m_page = QuotedPrintable::QuotedPrintableEncode(set->encode(body));
        } else {
            m_page = m_encoder.encode(body);
        }
        break;
    }
    case MailFormat::StyledText:
        m_body.source = QString(body).remove(QChar(0));
        m_styledHtml = {Making::Personalise, true, {}, snapshot.StyledTextHTMLCode, {}, {}};
        m_styledSignature = {Making::MergeOnly, true, {}, snapshot.StyledTextSigCode, {}, {}};
        break;
    default:
        break;
    }
    m_signature = {Making::MergeOnly, false, {}, texts.Signature, {}, {}};

    const MailCharset& charset = snapshot.charset;
    m_charsetParameter = quoted(charset.Prefs_CharSet);
    if (m_pageCharsetParameter.isEmpty())
        m_pageCharsetParameter = m_charsetParameter;
    // The preamble stands outside every part, where no charset or transfer
    // encoding applies: only 7-bit ASCII is safe there (a strict server
    // refuses 8-bit bytes that the envelope did not announce).
    m_preamble = "Die Nachricht ist im MIME-Format. Da Ihr E-Mail-Programm dieses Format nicht\r\n"
                 "unterstuetzt, werden einzelne oder alle Nachrichten nicht lesbar sein.\r\n\r\n";

    m_sizeHint = 4096 + m_page.size();
    for (PreparedPart* part : {&m_body, &m_plain, &m_html, &m_styledHtml, &m_signature})
        prepare(*part);
    // The styled signature is encoded inside the styled HTML, never alone.
    m_encoder.learnLines(m_styledSignature.source);
    m_sizeHint += m_styledSignature.source.size() * 3 / 2;
}

void PreparedTexts::prepare(PreparedPart& part)
{
    if (part.source.contains(u'[')) {
        // HTML made plain is stripped and wrapped anew, so none of its
        // source lines reaches the encoder as it stands.
        if (part.making != PreparedPart::Making::PlainFromHtml)
            m_encoder.learnLines(part.source);
        m_sizeHint += part.prefix.size() + part.source.size() * 3 / 2;
        return;
    }
    // mergeTags leaves a text without "[" as it is.
    const QString text = part.text([](const QString& source) { return source; });
    part.fixed = m_encoder.encode(text);
    part.charactersOutside = CharactersOutside(m_charset, text);
    m_sizeHint += part.fixed->size();
}

std::shared_ptr<const PreparedTexts> PreparedTexts::inUtf8(const ComposeSnapshot& snapshot, const MessageTexts& texts) const
{
    if (!m_inUtf8) {
        ComposeSnapshot utf8 = snapshot;
        utf8.charset = Utf8Charset();
        m_inUtf8 = std::make_shared<const PreparedTexts>(utf8, texts);
    }
    return m_inUtf8;
}

} // namespace compose
