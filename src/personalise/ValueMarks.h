#pragma once
// Recipient values inside a text that is read for conditional statements
// after the merge, and maybe as HTML. Their characters that statements or
// HTML give a meaning stand as marks while the text is read, so a first name
// "x <IF y" or a company "</IF>" can neither open, close nor split a
// statement, and a value in a condition is read whole; the finished text gets
// the characters back, in an HTML text as character references, so a value
// never turns into markup.
//
// The marks are the noncharacters U+FDD0 to U+FDD5, which Unicode keeps for
// a program's own use: the same code points in a document's text come out as
// the characters they mark.

#include <QString>
#include <QStringView>

namespace personalise {

/// `value` with every "<", ">", "]", "&", '"' and "'" as its mark.
QString MarkValue(QStringView value);

/// `text` with every mark as its character again.
QString UnmarkAsText(const QString& text);

/// `text` with every mark as HTML shows its character: "&lt;", "&gt;",
/// "&amp;", "&quot;" and "&#39;", "]" as it is.
QString UnmarkAsHtml(const QString& text);

} // namespace personalise
