#pragma once
// Encoded words (RFC 2047) for non-ASCII header values, and their decoding.

#include "InternetCharsets.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace compose {

/// Longest header line, without its CRLF.
inline constexpr qsizetype kMaxHeaderLine = 998;
/// Longest encoded word.
inline constexpr qsizetype kMaxEncodedWord = 75;
/// The line length that folded header lines keep to where they can.
inline constexpr qsizetype kFoldedHeaderLine = 78;

/// Where encoded words stand: in unstructured text (a subject), or in a
/// phrase (a display name), where RFC 2047 leaves only letters, digits,
/// "!", "*", "+", "/" and "-" as they are.
enum class WordPlace { Text, Phrase };

/// A header value in the document's set:
/// - an ASCII value stays as it is in every set (an empty one too);
/// - a value the set cannot hold goes in UTF-8 instead, as the set below;
/// - an ASCII-based set (but UTF-16) gives one "Q" word when anything needed
///   escaping: bytes above 127, controls, "=", "_" and "?" as "=XX" (in a
///   phrase every byte but those it leaves as they are), blanks as "_";
/// - every other set, and non-ASCII text in UTF-16, gives one "B" word.
/// The value is one word whatever its length; `EncodeHeaderValue` splits.
/// `perWord` encodes each blank-separated word on its own, joined by blanks.
QByteArray IsoQuotedPrintableEncode(const MailCharset& cs, const QString& text, bool perWord = false,
                                    WordPlace place = WordPlace::Text);

/// One encoded word for `text` (in UTF-8 when the set cannot hold it): the
/// shorter of the "Q" form (escaped as in a phrase) and the "B" form, "B"
/// alone in a set that is not ASCII-based.
QByteArray ShortestEncodedWord(const MailCharset& cs, const QString& text);

/// The value of a header line whose name part ("Subject: ") is `prefixLength`
/// octets long and which ends in `suffixLength` more octets. A value that
/// needs encoding is `IsoQuotedPrintableEncode` while that is one word of at
/// most 75 characters on a line of at most 78, else `EncodedWordLines`. An
/// ASCII value stays as it is while the line keeps within 998 octets; else
/// it is folded at white space (`FoldAtWhiteSpace`); else, without blanks to
/// fold at, it becomes `EncodedWordLines`.
QByteArray EncodeHeaderValue(const MailCharset& cs, const QString& value, qsizetype prefixLength,
                             qsizetype suffixLength = 0);

/// A header value of one line, folded (RFC 5322: CRLF before a blank or tab
/// that follows text and has text after it) so that its lines, counting the
/// `prefixLength` octets before the value and `suffixLength` after it, keep
/// to 78 octets where the blanks allow it and never pass 998; nullopt when
/// the blanks do not allow 998. Callers fold only lines over 998 octets, so
/// shorter ones stay as they are.
std::optional<QByteArray> FoldAtWhiteSpace(const QByteArray& value, qsizetype prefixLength, qsizetype suffixLength = 0);

/// The form of a value too long for one encoded word or header line: the
/// value cut between characters into encoded words of at most 75 characters
/// (each converted on its own, so stateful sets and UTF-16 words stand alone)
/// joined by CRLF + blank; the first word is kept short enough to share a
/// line of 78 octets with the `prefixLength` octets before it, where one
/// character allows it. In UTF-8 when the document's set cannot hold the value.
QByteArray EncodedWordLines(const MailCharset& cs, const QString& value, WordPlace place = WordPlace::Text,
                            qsizetype prefixLength = 0);

/// `text` of the import (bytes in `charsetName`, "ISO-8859-1" there) as
/// Unicode, with encoded words decoded when `decodeWords` is on: "Q" words
/// read "_" as a blank and then "=XX", "B" words are base64 ("_" stays); the
/// blanks between two decoded words go, as they were only folding. Words in
/// an unknown charset or another mode stay as they are. `decodeQP` decodes a
/// text that has "=" but no encoded word. An unknown `charsetName` gives the
/// quoted-printable decoding of the text read as Latin-1.
QString Internet_ISOStringDecode(const QByteArray& text, bool decodeWords, bool decodeQP,
                                 QStringView charsetName);
/// The same for text that is already Unicode: only the words are decoded.
QString Internet_ISOStringDecode(const QString& text, bool decodeWords, bool decodeQP);
} // namespace compose
