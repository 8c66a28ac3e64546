#pragma once
// Text layout helpers for message bodies.
//
// Plain-text mail is laid out at 72 characters a line; a line of 73 or more
// characters is "too long". Every function takes CR, LF or CR LF line ends
// and returns CR line ends. A line is blank when nothing is left of it after
// trimming spaces, tabs and line ends. Lengths are QString lengths (UTF-16
// units); where a line is cut into pieces, a surrogate pair is never split.

#include <QString>

namespace compose {

/// The longest line of a plain-text body.
inline constexpr int kLineLength = 72;

/// The line that separates a signature from the text above it.
inline const QString kSignatureSeparator = QStringLiteral("-- ");

/// Every line without its trailing blanks (spaces and tabs), but the
/// signature separator, whose blank is what makes it one; CR line ends.
QString RemoveTrailingSpaces(const QString& text);

/// Every line without its leading blanks; CR line ends.
QString RemoveHeadingSpaces(const QString& text);

/// The text without the blank lines at its end; the lines up to the last
/// non-blank one are kept unchanged. A text of blank lines only gives "".
QString RemoveTrailingLineBreaks(const QString& text);

/// Blank lines before the first non-blank line (all lines when every line is
/// blank, so "" counts 1).
int CountHeadingLineBreaks(const QString& text);

/// Blank lines at the end, counted back from the last line.
int CountTrailingLineBreaks(const QString& text);

/// `count` CRs followed by the text.
QString AddHeadingLineBreaks(const QString& text, int count);

/// The text followed by `count` CRs.
QString AddTrailingLineBreaks(const QString& text, int count);

/// Whether the lines that `reflow` breaks within a paragraph keep their
/// trailing blank: in a text sent as format=flowed (RFC 3676) that blank
/// marks a soft line break, which readers join again.
enum class SoftBreaks { Trimmed, Kept };

/// Re-flows each paragraph (separated by a blank line) to lines of at most
/// 72 characters; words of 73 or more characters are cut into pieces of 72.
/// The blank lines before and after the text are kept. Never gives the event
/// loop a turn: the message writer calls it while composing.
QString reflow(const QString& text, SoftBreaks softBreaks = SoftBreaks::Trimmed);

/// The text as format=flowed sends it (RFC 3676 4.4): a line that starts
/// with a blank, ">" or "From " gets one more blank in front, which flowed
/// readers take away again. Line ends stay as they are.
QString SpaceStuffed(const QString& text);

/// Pads lines of 61 to 72 characters with more than four words to 72
/// characters by doubling blanks from the end of the line towards its start;
/// cuts lines of 73 or more characters with at most four words into pieces
/// of 72. The padding of a line stops early when the user presses the cancel
/// keys.
QString justify(const QString& text);

/// Centres each line in 72 columns.
QString centre(const QString& text);

/// Right-aligns each line in 72 columns.
QString alignRight(const QString& text);

/// Breaks only the lines of 73 or more characters (`breakLine`).
QString breakLongLines(const QString& text);

/// One line broken at blanks into lines of at most 72 characters; a line
/// shorter than 73 characters comes back unchanged. Words longer than a line
/// are not cut.
QString breakLine(const QString& line);

/// The HTML start tag of a text: "<!DOCTYPE " when the text contains it
/// (letter case ignored), else "<HTML " when it contains that, else "<HTML>".
QString HTML_GetStartTagFromCode(const QString& text);

/// The marker that starts the part of a body meant for sending.
inline const QString kStartMarker = QStringLiteral("<-- START -->");

/// The text after the first start marker up to a second one (or to the
/// end); the whole text when it has no marker. Letter case is ignored.
QString TextAfterStartMarker(const QString& text);

} // namespace compose
