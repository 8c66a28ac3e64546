#include "PartialSendingDialog.h"

#include "DialogButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PartialSendingDialog::PartialSendingDialog(const QString& findString, QWidget* parent)
    : QDialog(parent), m_find(new QLineEdit(findString))
{
    setObjectName(QStringLiteral("Dlg_PartialSending"));
    setWindowTitle(QStringLiteral("Teilweise senden"));

    auto* prompt = new QLabel(QStringLiteral("Zuletzt gesendet:"));
    prompt->setObjectName(QStringLiteral("StaticText1"));
    m_find->setObjectName(QStringLiteral("ED_Find"));
    m_find->setMinimumWidth(300);
    m_find->selectAll();
    auto* example = new QLabel(QStringLiteral("z. B. max.mustermann@beispiel.de"));
    example->setObjectName(QStringLiteral("StaticText2"));
    QFont small = example->font();
    small.setPointSize(11);
    example->setFont(small);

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
