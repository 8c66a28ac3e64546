#pragma once
// Cleaning, recognising and mining e-mail addresses and names.
//
// Pure functions of their text, shared by every path that brings recipients
// into a document (typing, list files, imports, scripting). Searches and
// replacements ignore letter case; positions count from 1.

#include <QChar>
#include <QString>

namespace recipients {

/// Blanks address separators and mail-syntax debris (quotes, header
/// prefixes, brackets, ",", ":", ";", control characters, no-break spaces)
/// and trims. Column 3 of the list always holds an address cleaned this way.
QString ZapBadChars(const QString& text);

/// Blanks characters unwanted in names ("/", "=", "*", brackets, quotes,
/// header prefixes, control characters, no-break spaces) and trims. Keeps
/// commas, colons, semicolons, parentheses, apostrophes and accented letters.
QString ZapGremlins(const QString& text);

/// True if `address` has an accepted form: one "@", a dotted domain of
/// ASCII letters, digits and hyphens (a domain with other letters counts in
/// its IDNA form and fails without one), a local part from the allowed
/// character set or of letters and digits beyond ASCII (sent only to servers
/// that offer SMTPUTF8), and a top-level domain of 2 to 63 letters or an "xn--"
/// label.
bool isValidAddress(const QString& address);
/// True if `address` may go into MAIL FROM or RCPT TO (as AceAddress gives
/// it): cleaning leaves it unchanged, isValidAddress accepts it, it holds no
/// blank or control character, and its wire form keeps RFC 5321's limits
/// (local part 64 octets, domain 255, "<address>" 256).
bool isSendableAddress(const QString& address);
/// `address` as servers and headers get it: a domain with letters beyond
/// ASCII in its IDNA ("xn--") form, an ASCII domain and the local part as
/// they stand. Unchanged when the domain has no IDNA form (isValidAddress
/// refuses such an address).
QString AceAddress(const QString& address);

/// The first blank-delimited word with an "@" and a "." in the cleaned text;
/// failing that the last word with an "@"; "" without any "@". Not validated.
QString ExtractMailFromText(const QString& text);

/// The text around the extracted address, cleaned as a name; the address's
/// local part when nothing else is there.
QString ExtractNameFromText(const QString& text);

/// False for lines without "@" and for header and protocol lines of mail
/// messages that must not be mined for recipients.
bool ValidLine(const QString& line);

/// A name or company as imports store it: ZapGremlins, then title case when
/// the preference asks for it.
QString NormaliseName(const QString& text, bool titleCase);

/// Key codes of the editing keys as the address fields see them.
namespace KeyCode {
inline constexpr char16_t Home = 1;
inline constexpr char16_t Enter = 3;
inline constexpr char16_t End = 4;
inline constexpr char16_t Backspace = 8;
inline constexpr char16_t Tab = 9;
inline constexpr char16_t Return = 13;
inline constexpr char16_t Escape = 27;
inline constexpr char16_t Left = 28;
inline constexpr char16_t Right = 29;
inline constexpr char16_t Up = 30;
inline constexpr char16_t Down = 31;
inline constexpr char16_t Delete = 127;
} // namespace KeyCode

/// The key filter of the address entry fields (cEmailEditField): `key` is
/// the typed character or one of the KeyCode values. Accepted are the
/// characters allowed in a local part, the editing keys, Home and End, and
/// anything typed with Ctrl or Meta held (shortcuts such as copy and paste).
bool EmailKeyAccepted(QChar key, bool ctrlOrMetaHeld = false);

/// Maps a toolkit key (a Qt::Key value) and the text it produced to what
/// EmailKeyAccepted expects: the KeyCode of an editing key, else the first
/// character of `text`, else QChar() (which is refused).
QChar EmailKeyCode(int qtKey, const QString& text);

} // namespace recipients
