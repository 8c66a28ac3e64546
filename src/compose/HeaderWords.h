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

/// Where encoded words stand: in unstructured text (a subject), or in a
/// phrase (a display name), where RFC 2047 leaves only letters, digits,
/// "!", "*", "+", "/" and "-" as they are.
enum class WordPlace { Text, Phrase };

/// A header value in the document's set:
/// - an ASCII value in an ASCII-based set stays as it is (an empty one too);
/// - an ASCII-based set (but UTF-16) gives one "Q" word when anything needed
///   escaping: bytes above 127, controls, "=", "_" and "?" as "=XX" (in a
///   phrase every byte but those it leaves as they are), blanks as "_";
/// - every other set, and non-ASCII text in UTF-16, gives one "B" word.
/// The value is one word whatever its length; `EncodeHeaderValue` splits.
/// `perWord` encodes each blank-separated word on its own, joined by blanks.
QByteArray IsoQuotedPrintableEncode(const MailCharset& cs, const QString& text, bool perWord = false,
                                    WordPlace place = WordPlace::Text);

/// The value of a header line whose name part ("Subject: ") is `prefixLength`
/// octets long and which ends in `suffixLength` more octets. When the line
/// would stay within 998 octets this is `IsoQuotedPrintableEncode`; else
/// that folded at white space (`FoldAtWhiteSpace`); else, for a value
/// without blanks to fold at, `EncodedWordLines`.
QByteArray EncodeHeaderValue(const MailCharset& cs, const QString& value, qsizetype prefixLength,
                             qsizetype suffixLength = 0);

/// A header value of one line, folded (RFC 5322: CRLF before a blank or tab
/// that follows text and has text after it) so that its lines, counting the
/// `prefixLength` octets before the value and `suffixLength` after it, keep
/// to 78 octets where the blanks allow it and never pass 998; nullopt when
/// the blanks do not allow 998. Callers fold only lines over 998 octets, so
/// shorter ones stay as they are.
std::optional<QByteArray> FoldAtWhiteSpace(const QByteArray& value, qsizetype prefixLength, qsizetype suffixLength = 0);

/// The form of a value too long for one header line: the value cut between
/// characters into encoded words of at most 75 characters (each converted on
/// its own, so stateful sets and UTF-16 words stand alone) joined by CRLF + blank.
QByteArray EncodedWordLines(const MailCharset& cs, const QString& value, WordPlace place = WordPlace::Text);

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
