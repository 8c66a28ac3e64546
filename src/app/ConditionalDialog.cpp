/*
 * A dialog whose text field highlights statement keywords and whose five tool buttons each offer a
 * menu of pieces to insert. Choosing a menu item passes the field's whole text and selection, with
 * the item's text, to one of the Conditional_Insert functions. The text that comes back replaces
 * the field's text, and the span it names becomes the new selection. result() hands the final text
 * to Conditional_Result.
 */
#include "ConditionalDialog.h"

#include "DialogButtons.h"
#include "WidgetHelpers.h"

#include "personalise/ConditionalComposer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

using namespace personalise;

namespace {

class KeywordHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    // Qt calls this once per text block, so the span offsets from Conditional_Keywords count from
    // the start of that block's text.
    void highlightBlock(const QString& text) override
    {
        QTextCharFormat keyword;
        keyword.setForeground(QColor(0, 0, 200));
        keyword.setFontWeight(QFont::Bold);
        for (const KeywordSpan& span : Conditional_Keywords(text))
            setFormat(span.start, span.length, keyword);
    }
};

// The tag lists of the two tag menus, separators as empty entries.
QStringList tagItems(const TagNames& tagOpt)
{
    QStringList items;
    for (const TagMenuItem& item : Conditional_TagItems(tagOpt))
        items << (item.separator ? QString() : item.name);
    return items;
}

} // namespace

ConditionalDialog::ConditionalDialog(const TagNames& tagOpt, QWidget* parent)
    : QDialog(parent), m_message(new QPlainTextEdit)
{
    setObjectName(QStringLiteral("Dlg_Conditional"));
    setWindowTitle(QStringLiteral("Bedingter Text"));
    m_message->setObjectName(QStringLiteral("ED_Message"));
    // The highlighter is a child of the field's document, which owns and deletes it.
    new KeywordHighlighter(m_message->document());

    auto* menus = new QHBoxLayout;
    menus->addWidget(menuButton("BB_CSTags", QStringLiteral("Anweisung"), Conditional_StatementItems(),
                                &Conditional_InsertStatement));
    // The condition menu and the tag menu list the same names, both built from tagOpt.
    menus->addWidget(menuButton("BB_CSTag", QStringLiteral("Bedingung"), tagItems(tagOpt),
                                &Conditional_InsertConditionTag));
    menus->addWidget(menuButton("BB_Rule", QStringLiteral("Regel"), Conditional_RuleItems(), &Conditional_InsertRule));
    menus->addWidget(menuButton("BB_Instr", QStringLiteral("Verknüpfung"), Conditional_InstructionItems(),
                                &Conditional_InsertInstruction));
    menus->addWidget(menuButton("BB_Tag", QStringLiteral("Tag"), tagItems(tagOpt), &Conditional_InsertTextTag));
    menus->addStretch(1);

    // Return belongs to the message field, not to OK.
    const DialogButtons buttons = DialogButtons::Make(this, false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(menus);
    layout->addWidget(m_message, 1);
    layout->addLayout(buttons.row);
    resize(560, 320);
    m_message->setFocus();
}

QToolButton* ConditionalDialog::menuButton(const char* name, const QString& caption, const QStringList& items, Edit edit)
{
    auto* button = named(new QToolButton, name);
    button->setText(caption);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setFocusPolicy(Qt::NoFocus); // the selection in ED_Message stays
    auto* menu = new QMenu(button);
    for (const QString& item : items) {
        // An empty entry is how tagItems marks a separator.
        if (item.isEmpty())
            menu->addSeparator();
        else
            menu->addAction(item, this, [this, edit, item] { apply(edit, item); });
    }
    button->setMenu(menu);
    return button;
}

void ConditionalDialog::apply(Edit edit, const QString& item)
{
    const QTextCursor cursor = m_message->textCursor();
    // The selection becomes a start and a length: a selection from 5 to 9 gives start 5 and length
    // 4.
    const ComposerEdit before{m_message->toPlainText(), cursor.selectionStart(),
                              cursor.selectionEnd() - cursor.selectionStart()};
    const ComposerEdit after = edit(before, item);
    // setPlainText drops the old cursor, so the selection must be built again on the new document.
    m_message->setPlainText(after.text);
    QTextCursor selection(m_message->document());
    selection.setPosition(after.start);
    // The anchor goes at the start and the cursor at the end of the returned span; a length of 0
    // leaves a plain caret at the start.
    selection.setPosition(after.start + after.length, QTextCursor::KeepAnchor);
    m_message->setTextCursor(selection);
    m_message->setFocus();
}

std::optional<QString> ConditionalDialog::result() const
{
    return Conditional_Result(m_message->toPlainText());
}
