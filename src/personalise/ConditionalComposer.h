#pragma once
// What the statement composer (Dlg_Conditional) does to its text field,
// without the widgets: each menu inserts a piece of statement at the
// selection, and OK hands the finished statement to the body.
//
// Positions are 0-based QString indices, as text widgets use them.

#include "personalise/TagMerge.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace personalise {

/// The composer's text with its selection (a caret when `length` is 0).
struct ComposerEdit {
    QString text;
    int start = 0;
    int length = 0;
};

/// Menu `BB_CSTags`: "<IF", "<ELSEIF", "<ELSE>", "</IF>".
const QStringList& Conditional_StatementItems();
/// Menu `BB_Rule`: the rule texts, "enthält" to "kleiner oder gleich".
const QStringList& Conditional_RuleItems();
/// Menu `BB_Instr`: "<AND>", "<OR>".
const QStringList& Conditional_InstructionItems();
/// Menus `BB_CSTag` and `BB_Tag`: the five recipient tags, a separator, the
/// twenty optional tag names.
std::vector<TagMenuItem> Conditional_TagItems(const TagNames& tagOpt);

/// The operator a rule text stands for ("" for an unknown text). "beginnt
/// mit" and "endet mit" give "!#" and "#!", the forms every reader knows.
QString Conditional_RuleOperator(const QString& ruleText);

/// Replaces the selection with `insert` and leaves the caret `caretFromEnd`
/// characters before the end of the inserted text.
ComposerEdit Conditional_Insert(const ComposerEdit& edit, const QString& insert, int caretFromEnd = 0);

/// The five menus: keyword + " "; "[[" + tag + "]] "; operator + " \"\""
/// with the caret between the quotes (unknown rule texts insert nothing);
/// instruction + " "; "[" + tag + "] ".
ComposerEdit Conditional_InsertStatement(const ComposerEdit& edit, const QString& keyword);
ComposerEdit Conditional_InsertConditionTag(const ComposerEdit& edit, const QString& tagName);
ComposerEdit Conditional_InsertRule(const ComposerEdit& edit, const QString& ruleText);
ComposerEdit Conditional_InsertInstruction(const ComposerEdit& edit, const QString& instruction);
ComposerEdit Conditional_InsertTextTag(const ComposerEdit& edit, const QString& tagName);

/// What OK puts into the body in place of its selection: the composed text
/// untouched, or nothing when it is blank.
std::optional<QString> Conditional_Result(const QString& message);

/// A keyword the composer's field highlights.
struct KeywordSpan {
    int start = 0;
    int length = 0;
};

/// Every "<IF", "<ELSEIF", "<ELSE>", "</IF>", "<AND>" and "<OR>" in `text`,
/// letter case ignored, in text order.
std::vector<KeywordSpan> Conditional_Keywords(const QString& text);

} // namespace personalise
