/*
 * Shows a one-field dialog, ED_Find, filled with the caller's text, plus a prompt, an example line
 * and the shared button row, and hands back whatever the field holds when asked.
 */
#include "PartialSendingDialog.h"

#include "DialogButtons.h"
#include "WidgetHelpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

PartialSendingDialog::PartialSendingDialog(const QString& findString, QWidget* parent)
    : QDialog(parent), m_find(named(new QLineEdit(findString), "ED_Find"))
{
    setObjectName(QStringLiteral("Dlg_PartialSending"));
    setWindowTitle(QStringLiteral("Teilweise senden"));

    auto* prompt = named(new QLabel(QStringLiteral("Zuletzt gesendet:")), "StaticText1");
    m_find->setMinimumWidth(300);
    // Selecting the whole text means the first keystroke replaces the old value rather than adding
    // to it.
    m_find->selectAll();
    // The example keeps the system's size 11 rather than the usual smaller
    // type of hints.
    auto* example = named(new QLabel(QStringLiteral("z. B. max.mustermann@beispiel.de")), "StaticText2");
    QFont small = example->font();
    small.setPointSize(11);
    example->setFont(small);

    // The button row is added last, below the example and an 8-pixel gap.
    const DialogButtons buttons = DialogButtons::Make(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_find);
    layout->addWidget(example);
    layout->addSpacing(8);
    layout->addLayout(buttons.row);
}

QString PartialSendingDialog::findString() const
{
    return m_find->text();
}
