#pragma once
// What composing reads from a run's texts the same way for every recipient,
// worked out once when the run starts and shared by all its messages: the
// body split into its plain and HTML parts (after the HTML start marker), the
// fixed pieces of the MIME layout, the encoding of parts that carry no tag,
// and the encoding of lines that no merge changes.

#include "compose/BodyEncoder.h"
#include "compose/MessageComposer.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace compose {

/// A text of the message that is made from one of the run's texts and the
/// recipient, then encoded. The merge puts the recipient's values in with
/// their marks (personalise/ValueMarks.h), so they take no part in the
/// statements or the markup; Unmark gives the characters back, in an HTML
/// part as character references.
struct PreparedPart {
    enum class Making {
        Personalise,   ///< Encode(prefix + Unmark(SelectText(mergeTags(source))))
        MergeOnly,     ///< Encode(Unmark(mergeTags(source))) (signatures)
        PlainFromHtml, ///< Encode(reflow(UnmarkAsText(stripHTML(SelectText(mergeTags(source))))))
    };
    Making making = Making::Personalise;
    bool html = false; ///< the part is HTML (not for PlainFromHtml, which is made plain)
    QString prefix;
    QString source;
    /// The encoded part when no recipient changes it: without a "[" in the
    /// source no tag can be merged, and the rest depends on the text alone.
    std::optional<QByteArray> fixed;
    /// With `fixed`: the characters of the part that the set cannot hold.
    QString charactersOutside;

    /// The text to encode, given the merge of the recipient (inserting marked values).
    QString text(const std::function<QString(const QString&)>& merge) const;
};

class PreparedTexts {
public:
    /// Only valid for messages composed from this `snapshot` and these
    /// `texts`; it keeps nothing that refers to them.
    PreparedTexts(const ComposeSnapshot& snapshot, const MessageTexts& texts);

    /// The body for format 0, the body without NUL characters for format 4.
    const PreparedPart& body() const { return m_body; }
    /// Format 1: the plain-text alternative.
    const PreparedPart& plainAlternative() const { return m_plain; }
    /// Formats 1 and 2: the marker (in `prefix`) and the text between the
    /// first and the second start marker.
    const PreparedPart& htmlPart() const { return m_html; }
    /// Format 4: the styled HTML and the HTML signature (which has no `fixed`
    /// encoding: it is encoded inside the HTML).
    const PreparedPart& styledHtml() const { return m_styledHtml; }
    const PreparedPart& styledSignature() const { return m_styledSignature; }
    /// Format 3: the fetched page, encoded in the set it names when that is
    /// a known charset token, else in the document's set, and that set's
    /// charset parameter.
    const QByteArray& page() const { return m_page; }
    const QByteArray& pageCharsetParameter() const { return m_pageCharsetParameter; }
    /// The text signature (empty source when there is none).
    const PreparedPart& signature() const { return m_signature; }

    /// The charset parameter: the set's name in double quotes.
    const QByteArray& charsetParameter() const { return m_charsetParameter; }
    /// The MIME preamble and the empty line after it.
    const QByteArray& preamble() const { return m_preamble; }

    const BodyEncoder& encoder() const { return m_encoder; }
    /// The set the parts are encoded in.
    const MailCharset& charset() const { return m_charset; }
    /// Bytes to reserve for a message, so it is written without growing.
    qsizetype sizeHint() const { return m_sizeHint; }

    /// The same texts prepared in UTF-8, for a recipient whose message the
    /// set cannot carry: made at the first such recipient and kept, so a
    /// run whose own texts leave the set prepares them twice, not once per
    /// message. `snapshot` and `texts` are the ones this was made from.
    std::shared_ptr<const PreparedTexts> inUtf8(const ComposeSnapshot& snapshot, const MessageTexts& texts) const;

private:
    void prepare(PreparedPart& part);

    PreparedPart m_body;
    PreparedPart m_plain;
    PreparedPart m_html;
    PreparedPart m_styledHtml;
    PreparedPart m_styledSignature;
    PreparedPart m_signature;
    QByteArray m_charsetParameter;
    QByteArray m_preamble;
    QByteArray m_page;
    QByteArray m_pageCharsetParameter;
    MailCharset m_charset;
    BodyEncoder m_encoder;
    qsizetype m_sizeHint = 0;
    mutable std::shared_ptr<const PreparedTexts> m_inUtf8;
};

} // namespace compose
