/*
 * Supplies the statement composer's menu contents and applies its edits to a text with a
 * selection. The private rule table pairs each visible rule text with the operator it inserts, and
 * both the rules menu and the operator lookup read it, so labels and operators cannot drift apart.
 * Every Insert helper builds its piece and hands it to Conditional_Insert, which replaces the
 * selection and returns a bare caret. Conditional_Keywords finds the keyword spans for
 * highlighting, and Conditional_Result decides what OK passes on.
 */
#include "ConditionalComposer.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace personalise {

namespace {
// Rule texts with their operators, in menu order.
const std::array<std::pair<QString, QString>, 10>& rules()
{
    // Built once on first use; the first string of each pair is the menu label, the second the
    // operator that label inserts.
    static const std::array<std::pair<QString, QString>, 10> table = {{
        {QStringLiteral("enthält"), QStringLiteral("*")},
        {QStringLiteral("enthält nicht"), QStringLiteral("!*")},
        {QStringLiteral("gleich mit"), QStringLiteral("=")},
        {QStringLiteral("ungleich mit"), QStringLiteral("<>")},
        {QStringLiteral("beginnt mit"), QStringLiteral("!#")},
        {QStringLiteral("endet mit"), QStringLiteral("#!")},
        {QStringLiteral("größer als"), QStringLiteral(">")},
        {QStringLiteral("kleiner als"), QStringLiteral("<")},
        {QStringLiteral("größer oder gleich"), QStringLiteral(">=")},
        {QStringLiteral("kleiner oder gleich"), QStringLiteral("<=")},
    }};
    return table;
}
} // namespace

const QStringList& Conditional_StatementItems()
{
    static const QStringList items = {QStringLiteral("<IF"), QStringLiteral("<ELSEIF"),
                                      QStringLiteral("<ELSE>"), QStringLiteral("</IF>")};
    return items;
}

const QStringList& Conditional_RuleItems()
{
    static const QStringList items = [] {
        QStringList list;
        // The menu is read from the same table, so its order and spelling match what
        // Conditional_RuleOperator looks up.
        for (const auto& rule : rules())
            list << rule.first;
        return list;
    }();
    return items;
}

const QStringList& Conditional_InstructionItems()
{
    static const QStringList items = {QStringLiteral("<AND>"), QStringLiteral("<OR>")};
    return items;
}

std::vector<TagMenuItem> Conditional_TagItems(const TagNames& tagOpt)
{
    std::vector<TagMenuItem> items;
    for (int i = 0; i < 5; ++i)
        items.push_back({false, ReservedTagNames().at(i)});
    items.push_back({true, {}});
    // Optional names are read at indices 1 to 20, so index 0 of tagOpt never reaches the menu.
    for (int i = 1; i <= 20; ++i)
        items.push_back({false, tagOpt[i]});
    return items;
}

QString Conditional_RuleOperator(const QString& ruleText)
{
    // Labels must match exactly, letter case included; any other text falls through to an empty
    // operator.
    for (const auto& [label, op] : rules()) {
        if (label == ruleText)
            return op;
    }
    return {};
}

ComposerEdit Conditional_Insert(const ComposerEdit& edit, const QString& insert, int caretFromEnd)
{
    // A selection a widget reports after the text changed under it must not
    // reach outside the text.
    const int size = int(edit.text.size());
    const int start = std::clamp(edit.start, 0, size);
    // For text "abc" with start 5 and length 2, start becomes 3 and length 0, so the insert is
    // appended.
    const int length = std::clamp(edit.length, 0, size - start);
    ComposerEdit out;
    out.text = edit.text.left(start) + insert + edit.text.mid(start + length);
    // For the rule insert "= \"\"" (four characters) at start 2 with caretFromEnd 1, the caret
    // lands at 2 + 4 - 1 = 5, between the quotes.
    out.start = start + int(insert.size()) - std::clamp(caretFromEnd, 0, int(insert.size()));
    out.length = 0;
    return out;
}

ComposerEdit Conditional_InsertStatement(const ComposerEdit& edit, const QString& keyword)
{
    return Conditional_Insert(edit, keyword + u' ');
}

ComposerEdit Conditional_InsertConditionTag(const ComposerEdit& edit, const QString& tagName)
{
    // Double brackets: the merge turns the inner tag into the value and
    // leaves the brackets that mark it as the atom's value.
    return Conditional_Insert(edit, QStringLiteral("[[") + tagName + QStringLiteral("]] "));
}

ComposerEdit Conditional_InsertRule(const ComposerEdit& edit, const QString& ruleText)
{
    const QString op = Conditional_RuleOperator(ruleText);
    // An unknown rule text leaves the text and the selection exactly as they were.
    if (op.isEmpty())
        return edit;
    return Conditional_Insert(edit, op + QStringLiteral(" \"\""), 1);
}

ComposerEdit Conditional_InsertInstruction(const ComposerEdit& edit, const QString& instruction)
{
    return Conditional_Insert(edit, instruction + u' ');
}

ComposerEdit Conditional_InsertTextTag(const ComposerEdit& edit, const QString& tagName)
{
    return Conditional_Insert(edit, u'[' + tagName + QStringLiteral("] "));
}

std::optional<QString> Conditional_Result(const QString& message)
{
    // Only a message that trims to nothing is dropped; any other message is returned with its
    // surrounding blanks kept.
    if (text::Trim(message).isEmpty())
        return std::nullopt;
    return message;
}

std::vector<KeywordSpan> Conditional_Keywords(const QString& text)
{
    static const QString keywords[] = {
        QStringLiteral("<IF"),  QStringLiteral("<ELSEIF"), QStringLiteral("<ELSE>"),
        QStringLiteral("</IF>"), QStringLiteral("<AND>"),  QStringLiteral("<OR>")};
    std::vector<KeywordSpan> spans;
    qsizetype at = 0;
    while ((at = text.indexOf(u'<', at)) >= 0) {
        int length = 0;
        for (const QString& k : keywords) {
            // "<ELSEIF" and "<ELSE>" share a start; the longer match is the keyword.
            if (QStringView(text).mid(at).startsWith(k, Qt::CaseInsensitive))
                length = std::max(length, int(k.size()));
        }
        if (length > 0) {
            spans.push_back({int(at), length});
            // Skipping past a match keeps spans from overlapping, so "<ELSEIF" is never also
            // reported as "<ELSE".
            at += length;
        } else {
            ++at;
        }
    }
    return spans;
}

} // namespace personalise
