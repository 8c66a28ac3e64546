#pragma once
// Recipient values inside a text that is read for conditional statements
// after the merge. Their characters that statements give a meaning stand as
// marks while the text is read, so a first name "x <IF y" or a company
// "</IF>" can neither open, close nor split a statement, and a value in a
// condition is read whole; the finished text gets the characters back.
//
// The marks are the noncharacters U+FDD0 to U+FDD2, which Unicode keeps for
// a program's own use: the same code points in a document's text come out as
// the characters they mark.

#include <QString>
#include <QStringView>

namespace personalise {

/// `value` with every "<", ">" and "]" as its mark.
QString MarkValue(QStringView value);

/// `text` with every mark as its character again.
QString UnmarkAsText(const QString& text);

} // namespace personalise
