#pragma once
// Text helpers shared by every subsystem.
//
// All comparisons, searches, field splits and replacements ignore letter case
// (QString's Unicode case folding, so "Ä" matches "ä"), and every character
// position counts from 1, as the rest of the system expects.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <span>

namespace text {

/// The n-th field (1-based) of `s` split at `sep` (case-insensitive).
/// A missing field, n < 1 or an empty separator gives "" (n == 1 with an empty
/// separator gives the whole text).
QString NthField(const QString& s, const QString& sep, int n);

/// Number of fields of `s` split at `sep`; an empty text has 0 fields.
int CountFields(const QString& s, const QString& sep);

/// 1-based position of `find` in `s`, searching from `start` (1-based); 0 if
/// absent. An empty `find` gives `start` when start is within the text.
int InStr(int start, const QString& s, const QString& find);
inline int InStr(const QString& s, const QString& find) { return InStr(1, s, find); }

/// 0-based position of `find` in `s` from `from`, ignoring case; -1 if absent.
qsizetype IndexOf(QStringView s, QStringView find, qsizetype from = 0);

/// 0-based position of the first of `finds` in `s` from `from`, ignoring
/// case; -1 if none occurs. `which` (when given) receives the index in
/// `finds` of the one found (the first listed when several start there).
/// One reading of the text, when the needles share a first character
/// without case ("<IF " and "</IF>").
qsizetype IndexOfAny(QStringView s, std::span<const QStringView> finds, qsizetype from = 0, qsizetype* which = nullptr);

/// `s` split at every `sep` (ignoring case); empty parts are kept.
QStringList Split(const QString& s, const QString& sep);

/// True when every character of `s` is ASCII (below 128).
bool IsAscii(QStringView s);

/// True when `s` contains `find`, ignoring case.
bool Contains(const QString& s, const QString& find);

/// Every occurrence of `find` replaced by `with`, ignoring case.
QString ReplaceAll(const QString& s, const QString& find, const QString& with);

/// Case-insensitive equality and ordering.
bool Equal(QStringView a, QStringView b);
int Compare(QStringView a, QStringView b);

/// Removes leading and trailing blanks, tabs, CRs and LFs.
QString Trim(const QString& s);
/// The same as a view into `s`, without copying.
QStringView TrimView(QStringView s);

/// The leading number of `s` (after leading blanks), like a classic Val():
/// "12abc" -> 12, "-3.5x" -> -3.5, "abc" -> 0. A "." is the decimal point.
double Val(const QString& s);

/// Val() as a whole number for stored integers: truncated toward zero and
/// held within +-2,000,000,000, so no stored text overflows an int.
long long IntVal(const QString& s);

/// Upper-cases a letter that follows a non-letter other than the apostrophe,
/// lower-cases every other letter: "anne-marie o'neil" -> "Anne-Marie O'neil".
QString TitleCase(const QString& s);

/// Replaces TAB, CR, LF and every other C0 control character with a blank.
/// Cell texts and single-line values pass through this, because a tab or line
/// end inside them would shift fields of delivery entries and file lines.
QString BlankControls(const QString& s);

/// Converts CR LF and LF line ends to CR, the line end of editors and files.
QString ToCR(const QString& s);

/// Formats a number with a pattern such as "###,###,###", "###,###.00" or
/// "00": "#" is a digit shown only when significant, "0" a digit always
/// shown, "," enables grouping, "." starts the decimals. Grouping and
/// decimal characters come from QLocale::system(); grouping is never
/// omitted. 0 under "###,###,###" gives "".
QString FormatPattern(double value, const QString& pattern);

} // namespace text
