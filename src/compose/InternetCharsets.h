#pragma once
// The character sets a document can send its text in, and conversion of
// text into them.
//
// Converted text travels as `ConvertedText`, never as QString or a bare
// QByteArray, so it cannot be converted a second time by accident.

#include "platform/UserInteraction.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <span>

namespace compose {

class ConvertedText;

/// A character set the platform converts to and from. Two sets are not plain
/// iconv conversions: UTF-16 (written big-endian behind a byte-order mark)
/// and HZ-GB-2312 (iconv has no HZ converter; it is built on EUC-CN).
class TextEncoding {
public:
    enum class Form { Iconv, Utf16, Hz };

    TextEncoding() = default; ///< no encoding: `isValid` is false
    explicit TextEncoding(QByteArray iconvName, Form form = Form::Iconv);

    const QByteArray& iconvName() const { return m_name; }
    Form form() const { return m_form; }
    /// The platform can make a converter for this set.
    bool isValid() const;

    /// `text` in this set. Characters the set cannot hold become "?"; the
    /// conversion never stops early. UTF-16 gets CRLF line ends before
    /// conversion (its CR and LF are not single bytes afterwards) and one
    /// byte-order mark FE FF in front, so every converted piece is readable
    /// on its own.
    ConvertedText encode(const QString& text) const;
    /// `bytes` of this set as text; undecodable bytes become U+FFFD.
    QString decode(const QByteArray& bytes) const;
    /// True for a set of the menu without shift states: ASCII stays as it is
    /// and every character gets the same bytes wherever it stands, so the
    /// pieces of a text convert to the pieces of its conversion.
    bool convertsByCharacter() const { return m_byCharacter; }

    bool operator==(const TextEncoding&) const = default;

private:
    QByteArray m_name;
    Form m_form = Form::Iconv;
    /// A set of the menu without shift states, converted character by
    /// character (see charset::EncodeByCharacter).
    bool m_byCharacter = false;
};

/// Bytes of text in some character set, ready for transfer encoding.
class ConvertedText {
public:
    /// Whether the line ends in the bytes are ASCII CR/LF bytes that the
    /// transfer encoding may normalise, or part of a multi-byte encoding
    /// (UTF-16) that must be carried byte for byte.
    enum class LineEnds { Ascii, Embedded };

    ConvertedText() = default;
    explicit ConvertedText(QByteArray bytes, LineEnds lineEnds = LineEnds::Ascii)
        : m_bytes(std::move(bytes)), m_lineEnds(lineEnds) {}

    const QByteArray& bytes() const { return m_bytes; }
    LineEnds lineEnds() const { return m_lineEnds; }
    bool isEmpty() const { return m_bytes.isEmpty(); }

private:
    QByteArray m_bytes;
    LineEnds m_lineEnds = LineEnds::Ascii;
};

/// One row of the document's charset menu.
struct CharsetEntry {
    int index;               ///< stored in `characterSet`
    const char* menuText;    ///< UTF-8
    const char* name;        ///< written into charset parameters and encoded words
    const char* iconvName;   ///< conversion behind the row
    bool asciiBased;         ///< header values may use the "Q" form
    TextEncoding::Form form = TextEncoding::Form::Iconv;

    TextEncoding encoding() const { return TextEncoding(iconvName, form); }
};

/// The 35 rows of the charset menu, in menu order.
std::span<const CharsetEntry> CharsetMenu();
/// The row stored as `index`; null for an unused index.
const CharsetEntry* FindCharsetByIndex(int index);
/// The row whose menu text starts with `firstWord` (the text before the
/// first blank of a menu item; letter case ignored); null when none does.
const CharsetEntry* FindCharsetByMenuWord(QStringView firstWord);

/// The character-set fields of a document.
struct MailCharset {
    int characterSet = 0;
    QString Prefs_CharSet = QStringLiteral("ISO-8859-1");
    TextEncoding ISOEncoding{"ISO-8859-1"};
    /// Whether a converter to `ISOEncoding` could be made (`myTextConverter`).
    bool hasConverter = true;
    bool Prefs_ASCIIbased = true;
    /// Text of the encoding label `ST_CurrentEncoding`.
    QString encodingLabel = QStringLiteral("ISO-8859-1");
};

enum class SetEncodingResult {
    Selected,        ///< the row is in use
    ConverterFailed, ///< row taken, but no converter: index 0 stored, show `EncodingInitFailAlert`
    UnknownIndex,    ///< no such row: name, encoding and flag unchanged
};

/// Selects the row `index` for `cs`.
SetEncodingResult SetEncoding(MailCharset& cs, int index);
/// The alert shown, centred over the document, when no converter could be made.
Alert EncodingInitFailAlert();

/// `text` in the document's set; the text as UTF-8 when there is no converter.
ConvertedText ConvertString(const MailCharset& cs, const QString& text);

/// The characters of `text` that the set of `cs` cannot hold (conversion
/// would make them "?"), each once, in the order they first occur; empty
/// when it holds them all, and always for a document without a converter,
/// whose text goes out as UTF-8 anyway.
QString CharactersOutside(const MailCharset& cs, QStringView text);

/// True when the document's text goes out in UTF-16 (line ends included).
bool IsUtf16(const MailCharset& cs);

/// `cs` when its set holds every character of `text`, else UTF-8: a text
/// goes out whole rather than with "?" in place of what the set lacks.
MailCharset CharsetHolding(const MailCharset& cs, const QString& text);

/// The menu row of UTF-8, the set that holds every character.
inline constexpr int kUtf8Index = 24;
/// The fields of a document whose set is UTF-8: what a text goes out in when
/// the document's own set cannot hold it.
MailCharset Utf8Charset();

/// The encoding of an internet charset name (a menu name such as "Shift_JIS"
/// or "x-mac-thai", or any name iconv knows); nullopt when unknown.
std::optional<TextEncoding> LookupInternetCharset(QStringView name);

/// The encoding for an internet charset name, or `compose::SystemEncoding`
/// when the name is unknown.
compose::TextEncoding Internet_CharsetToEncoding(QStringView name);
compose::TextEncoding UTF8Encoding();
/// windows-1252: the 8-bit encoding assumed for text that names none.
compose::TextEncoding SystemEncoding();
compose::ConvertedText ConvertFromUTF8(const QString& text, const compose::TextEncoding& encoding);
/// ISO-2022-JP when `bytes` hold its escape sequences (ESC "$B" or ESC "(J"),
/// else UTF-8 when they are valid UTF-8, else windows-1252. The escapes are
/// looked at first: ISO-2022-JP text is 7-bit and so valid UTF-8 as well.
compose::TextEncoding GuessEncodingOrDefault(const QByteArray& bytes);
} // namespace compose
