#include "RecipientsTab.h"

#include "ListFilesPanel.h"
#include "RecipientListView.h"
#include "WidgetHelpers.h"
#include "engine/MailSender.h"
#include "storage/MailDocument.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace recipients;

RecipientsTab::RecipientsTab(MailDocument& doc, const engine::MailSender& sender, Application& app, QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_sender(sender)
{
    auto* layout = new QVBoxLayout(this);
    m_list = new RecipientListView(m_doc.recipientList);
    m_listFiles = new ListFilesPanel(m_doc, app, *m_list);
    layout->addWidget(m_listFiles);
    layout->addWidget(m_list, 1);

    auto* bar = new QHBoxLayout;
    auto* add = named(new QPushButton(QStringLiteral("Hinzufügen")), "Push_add");
    m_remove = named(new QPushButton(QStringLiteral("Entfernen")), "Push_Remove");
    m_remove->setEnabled(false);
    connect(add, &QPushButton::clicked, this, &RecipientsTab::addRequested);
    connect(m_remove, &QPushButton::clicked, this, &RecipientsTab::Recipient_Remove);
    m_userCount = named(new QLabel, "ST_UserCount");
    m_userSelected = named(new QLabel, "ST_UserSelected");
    bar->addWidget(add);
    bar->addWidget(m_remove);
    bar->addSpacing(16);
    bar->addWidget(m_userCount);
    bar->addStretch(1);
    bar->addWidget(m_userSelected);
    layout->addLayout(bar);
    m_runControls << m_list << add << m_listFiles->popup();

    RecipientList& list = m_doc.recipientList;
    connect(&list, &RecipientList::rowsInserted, this, &RecipientsTab::showCounters);
    connect(&list, &RecipientList::rowsRemoved, this, &RecipientsTab::showCounters);
    connect(&list, &RecipientList::listReset, this, &RecipientsTab::showCounters);
}

void RecipientsTab::showCounters()
{
    if (m_list->listModel().isSuspended())
        return;
    m_userCount->setText(m_doc.recipientList.ST_UserCount());
    m_userSelected->setText(m_doc.recipientList.ST_UserSelected());
}

void RecipientsTab::enableRemove()
{
    m_remove->setEnabled(!m_sender.isSending() && m_doc.recipientList.hasRecipientSelected());
}

void RecipientsTab::disableRemove()
{
    m_remove->setEnabled(false);
}

void RecipientsTab::Recipient_Select(int mode)
{
    m_doc.recipientList.Recipient_Select(mode);
    m_list->selectFromList();
    m_remove->setEnabled(m_doc.recipientList.hasRecipientSelected());
}

void RecipientsTab::Recipient_Remove()
{
    if (m_sender.isSending())
        return;
    m_doc.recipientList.Recipient_Remove();
    m_list->selectFromList();
}
