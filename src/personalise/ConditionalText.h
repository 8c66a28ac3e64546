#pragma once
// Conditional text: "<IF " condition "\">" text { "<ELSEIF " ... } [ "<ELSE>" text ] "</IF>"
// resolved per recipient after tag merging has put the recipient's values
// into the conditions. Pure functions of their arguments.
//
// A condition is groups joined by " <AND> ", each group atoms joined by
// " <OR> "; an atom is "[value] operator \"comparison\"". Keywords ignore
// letter case; statements do not nest. Values merged with their marks
// (personalise/ValueMarks.h) take no part in the syntax, and an atom
// compares the characters they mark.

#include <QString>

namespace personalise {

/// Marks a branch that is not taken; a branch whose text is exactly this
/// counts as not taken too.
inline const QString FalseBranch = QStringLiteral("[FALSE]");

/// `text` with every statement replaced by the text of its chosen branch
/// (nothing when no branch is taken). Blank text between statements goes
/// away; the text's leading and trailing blank lines are kept by count.
QString SelectText(const QString& text);

/// The value of a condition (the text of a branch before its closing
/// double quote + ">"): every " <AND> " group needs one true atom.
bool SelectText_EvalExpression(const QString& condition);

/// One comparison. Operators: "*" contains, "!*" does not contain, "=",
/// "<>", "!#" or "#?" begins with, "#!" or "?#" ends with, and the ordering
/// operators ">", "<", ">=", "<=", which compare as dates (d/m/y or m/d/y
/// after the locale's short date), else as numbers when both sides read as
/// non-zero numbers, else as text. Text ignores letter case. Any other
/// operator is false.
bool SelectText_Condition(const QString& op, const QString& value, const QString& comparison);

} // namespace personalise
