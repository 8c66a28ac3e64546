/*
 * Builds the recipients tab: the list-file panel above the recipient list view, and a bar below
 * with add and remove buttons and three counter labels. The counters follow the document's
 * RecipientList. A single row change only requests a throttled refresh, while inserts, removals,
 * resets and a model reset recount at once, and showCounters skips the count while the model is
 * suspended. Select and remove commands act on the RecipientList first and then copy its selection
 * into the view with selectFromList.
 */
#include "RecipientsTab.h"

#include "ListFilesPanel.h"
#include "RecipientListView.h"
#include "ThrottledCall.h"
#include "WidgetHelpers.h"
#include "engine/MailSender.h"
#include "storage/MailDocument.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Throttle interval in milliseconds for the counter refresh that row changes request.
constexpr int kCounterRefreshMs = 100;
} // namespace

using namespace recipients;

RecipientsTab::RecipientsTab(MailDocument& doc, const engine::MailSender& sender, Application& app, QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_sender(sender)
{
    auto* layout = new QVBoxLayout(this);
    // Created without a parent; addWidget below reparents it to this tab, as the layout belongs to
    // it.
    m_list = new RecipientListView(m_doc.recipientList);
    m_listFiles = new ListFilesPanel(m_doc, app, *m_list);
    layout->addWidget(m_listFiles);
    layout->addWidget(m_list, 1);

    auto* bar = new QHBoxLayout;
    auto* add = named(new QPushButton(QStringLiteral("Hinzufügen")), "Push_add");
    m_remove = named(new QPushButton(QStringLiteral("Entfernen")), "Push_Remove");
    // Starts disabled because nothing is selected yet; enableRemove and disableRemove switch it
    // later.
    m_remove->setEnabled(false);
    connect(add, &QPushButton::clicked, this, &RecipientsTab::addRequested);
    connect(m_remove, &QPushButton::clicked, this, &RecipientsTab::Recipient_Remove);
    m_userCount = named(new QLabel, "ST_UserCount");
    m_userSelected = named(new QLabel, "ST_UserSelected");
    m_statusCounts = named(new QLabel, "ST_StatusCounts");
    bar->addWidget(add);
    bar->addWidget(m_remove);
    bar->addSpacing(16);
    bar->addWidget(m_userCount);
    bar->addStretch(1);
    bar->addWidget(m_statusCounts);
    bar->addSpacing(16);
    bar->addWidget(m_userSelected);
    layout->addLayout(bar);
    // Push_Remove is not among these; its state is set through enableRemove and disableRemove.
    m_runControls << m_list << add << m_listFiles->popup();

    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A null menu, for an empty list or a running send, shows nothing; the unique_ptr deletes
        // the menu once exec returns.
        if (std::unique_ptr<QMenu> menu = buildContextMenu())
            menu->exec(m_list->viewport()->mapToGlobal(at));
    });

    // The counters walk the whole list. A command that changes many rows
    // (marking or resetting all, a run) tells of each row, so row changes
    // are folded into one count per spell; edits outside the list never
    // count.
    m_counterUpdate = new ThrottledCall(kCounterRefreshMs, [this] { showCounters(); }, this);
    RecipientList& list = m_doc.recipientList;
    // Only row changes go through the throttle, so a command touching every row still counts once
    // per interval.
    connect(&list, &RecipientList::rowChanged, this, [this] { m_counterUpdate->request(); });
    connect(&list, &RecipientList::rowsInserted, this, &RecipientsTab::showCounters);
    connect(&list, &RecipientList::rowsRemoved, this, &RecipientsTab::showCounters);
    connect(&list, &RecipientList::listReset, this, &RecipientsTab::showCounters);
    // A list read in while the view was suspended is counted when the view
    // takes it up again.
    connect(&m_list->listModel(), &QAbstractItemModel::modelReset, this, &RecipientsTab::showCounters);
}

void RecipientsTab::showCounters()
{
    // A suspended model is recounted by the modelReset connection when it resumes.
    if (m_list->listModel().isSuspended())
        return;
    m_userCount->setText(m_doc.recipientList.ST_UserCount());
    m_userSelected->setText(m_doc.recipientList.ST_UserSelected());
    m_statusCounts->setText(RecipientList::StatusCountsText(m_doc.recipientList.statusCounts()));
}

std::unique_ptr<QMenu> RecipientsTab::buildContextMenu()
{
    RecipientList& list = m_doc.recipientList;
    // The caller takes a null result as "no menu".
    if (list.rowCount() == 0 || m_sender.isSending())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("ContextualMenu3"));
    // Each action is its own connection context, so the handlers go away with the menu's actions
    // when the menu is deleted.
    auto item = [&menu](const char* name, const QString& text, auto handler) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        QObject::connect(action, &QAction::triggered, action, handler);
    };
    // The mark items need a selected row, that is, a firstSelected() of 0 or more.
    if (list.firstSelected() >= 0) {
        item("MarkAsSent", QStringLiteral("Markieren Als Gesendet"), [this] { Q_EMIT markRequested(true); });
        item("MarkAsUnsent", QStringLiteral("Markieren Als nicht Gesendet"), [this] { Q_EMIT markRequested(false); });
        menu->addSeparator();
    }
    item("SelectSent", QStringLiteral("Gesendet auswählen"), [this] { Recipient_Select(1); });
    item("SelectUnsent", QStringLiteral("Nicht gesendet auswählen"), [this] { Recipient_Select(0); });
    item("SelectFailed", QStringLiteral("Ausgefallen auswählen"), [this] { Recipient_Select(-1); });
    menu->addSeparator();
    item("ResetAll", QStringLiteral("Alle zurücksetzen"), [this] { Q_EMIT resetRequested(); });
    item("RemoveAll", QStringLiteral("Alle entfernen"), [this] { Q_EMIT removeAllRequested(); });
    return menu;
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
    // The sender is not consulted here; the context-menu items that call this exist only while no
    // send runs.
    m_remove->setEnabled(m_doc.recipientList.hasRecipientSelected());
}

void RecipientsTab::Recipient_Remove()
{
    // Removal during a run is ignored, so rows a send is working through stay in place.
    if (m_sender.isSending())
        return;
    m_doc.recipientList.Recipient_Remove();
    // Removed rows change the list's selection, so the view is brought back in step.
    m_list->selectFromList();
}
