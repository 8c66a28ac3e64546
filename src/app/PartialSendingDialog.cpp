#include "PartialSendingDialog.h"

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

    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"));
    cancel->setObjectName(QStringLiteral("PB_Cancel"));
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("PB_Ok"));
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_find);
    layout->addWidget(example);
    layout->addSpacing(8);
    layout->addLayout(buttons);
}

QString PartialSendingDialog::findString() const
{
    return m_find->text();
}
