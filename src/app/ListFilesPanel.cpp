/*
 * Drives the recipient-list-file controls: a pop-up of the lists folder's files followed by two
 * commands, and an update button, both working through a ListLink that the constructor builds over
 * the document's recipient list. The link reports back by signals. A changed entry list refills
 * the pop-up, and selection or update-state changes resync the pop-up's current row and the
 * button. Load signals suspend the recipient view's model, drive a progress bar found by name and
 * post status messages. User actions run inside guarded() and are followed by showState, so the
 * controls show the document's state afterwards.
 */
#include "ListFilesPanel.h"

#include "DialogButtons.h"
#include "Application.h"
#include "RecipientListView.h"
#include "platform/FailureGuard.h"
#include "platform/Text.h"
#include "storage/MailDocument.h"
#include "storage/SupportFolders.h"

#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using recipients::ListLink;

ListFilesPanel::ListFilesPanel(MailDocument& doc, Application& app, RecipientListView& view, QWidget* parent)
    : QWidget(parent),
      m_doc(doc),
      m_app(app),
      m_view(view),
      m_link(new ListLink(doc.recipientList, recipients::ListFolder(storage::SupportFolders::current().Folder_Lists),
                          doc.optionalTagNames, this)),
      m_popup(new QComboBox),
      m_update(new QPushButton(QStringLiteral("Sichern")))
{
    m_popup->setObjectName(QStringLiteral("Popup_Mailists"));
    m_popup->setMinimumContentsLength(20);
    m_popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_update->setObjectName(QStringLiteral("Push_UpdateAddrList"));
    // Adding the pop-up and button to this layout reparents them to the panel, which then owns
    // them; m_link is owned through its parent `this`.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Liste:"));
    caption->setBuddy(m_popup);
    row->addWidget(caption);
    row->addWidget(m_popup);
    row->addWidget(m_update);
    row->addStretch(1);

    // The link gets a name for a new list through this callback; askNewListName returns an empty
    // string when the dialog is cancelled.
    m_link->askNewListName = [this] { return askNewListName(); };
    connect(m_link, &ListLink::entriesChanged, this, &ListFilesPanel::fillPopup);
    connect(m_link, &ListLink::selectionChanged, this, &ListFilesPanel::showState);
    connect(m_link, &ListLink::updateStateChanged, this, &ListFilesPanel::showState);
    connect(m_link, &ListLink::rowsReplaced, this, [this] { m_view.horizontalScrollBar()->setValue(0); });
    connect(m_link, &ListLink::loadStarted, this, [this](const QString& status) {
        // The rows are counted and shown once, when the file is in.
        m_view.listModel().setSuspended(true);
        m_doc.showStatusMessage(status, StatusKind::Normal);
    });
    connect(m_link, &ListLink::loadProgress, this, &ListFilesPanel::showLoadProgress);
    connect(m_link, &ListLink::loadEnded, this, &ListFilesPanel::endLoad);
    // activated fires for user choices only, not for setCurrentIndex in showState; Ctrl or Shift
    // held at that moment turns the choice into an append.
    connect(m_popup, &QComboBox::activated, this, [this](int entry) {
        choose(entry, QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    });
    connect(m_update, &QPushButton::clicked, this, [this] {
        guarded("[Dlg_Mail] List_Update (method)", [&] { m_link->List_Update(); });
    });
    // Called last, so any signal it emits already reaches the connections above.
    m_link->loadListChoices();
}

void ListFilesPanel::fillPopup()
{
    // The blocker keeps clear() and addItem() from emitting index changes while the pop-up is
    // rebuilt.
    const QSignalBlocker quiet(m_popup);
    m_popup->clear();
    for (const recipients::ListFolder::Entry& entry : m_link->entries())
        m_popup->addItem(entry.name, entry.path);
    // List files take indexes 0..n-1 in entries() order, then the separator and the two commands;
    // e.g. with 3 files the separator is index 3, "sichern als" is 4 and "entfernen" is 5.
    m_popup->insertSeparator(m_popup->count());
    m_popup->addItem(QStringLiteral("Aktuelle Liste sichern als ..."));
    m_popup->addItem(QStringLiteral("Aktuelle Liste entfernen"));
    showState();
}

void ListFilesPanel::showState()
{
    const recipients::RecipientList& list = m_doc.recipientList;
    {
        const QSignalBlocker quiet(m_popup);
        // With no current list the pop-up shows no choice (-1); otherwise CurrentListRow is used
        // directly as the pop-up index, so it must follow entries() order.
        m_popup->setCurrentIndex(list.CurrentAddressList.isEmpty() ? -1 : list.CurrentListRow);
    }
    m_update->setEnabled(list.Push_UpdateAddrList);
}

void ListFilesPanel::choose(int entry, bool append)
{
    guarded("[Dlg_Mail] Popup_Mailists (event)", [&] { m_link->Popup_Mailists_Change(entry, append); });
    // Brings the pop-up back to the document's list, e.g. after one of the command entries was
    // picked.
    showState();
}

void ListFilesPanel::chooseList(const QString& name)
{
    const std::vector<recipients::ListFolder::Entry>& entries = m_link->entries();
    // The first entry matching by text::Equal wins; its position in entries() is its pop-up index.
    const auto named = std::find_if(entries.begin(), entries.end(),
                                    [&](const recipients::ListFolder::Entry& e) { return text::Equal(e.name, name); });
    if (named != entries.end())
        choose(int(named - entries.begin()), false);
}

void ListFilesPanel::ListNewListMenu()
{
    guarded("[Dlg_Mail] ListNewListMenu (menu handler)", [&] { m_link->ListNewListMenu(); });
    showState();
}

void ListFilesPanel::ListNewListfromSelection()
{
    guarded("[Dlg_Mail] ListNewListfromSelection (menu handler)", [&] { m_link->List_Save(1); });
    showState();
}

QString ListFilesPanel::askNewListName()
{
    QDialog dialog(window());
    dialog.setObjectName(QStringLiteral("Dlg_SaveList"));
    dialog.setWindowTitle(QStringLiteral("Aktuelle Liste sichern als ..."));
    auto* name = new QLineEdit(m_app.Remembered.listName);
    name->setObjectName(QStringLiteral("Ed_ListName"));
    // The validator must match the whole text, so no name can contain a colon.
    name->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^:]*")), name));
    name->selectAll();
    auto* field = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Listename:"));
    caption->setBuddy(name);
    field->addWidget(caption);
    field->addWidget(name, 1);
    const DialogButtons buttons = DialogButtons::Make(&dialog, true, false);
    buttons.ok->setText(QStringLiteral("Sichern"));
    buttons.ok->setObjectName(QStringLiteral("PB_Save"));
    connect(buttons.ok, &QPushButton::clicked, &dialog, [&] {
        // A refused name keeps the dialog open for another one, and is
        // offered again next time all the same.
        m_app.Remembered.listName = name->text().trimmed();
        // The trimmed name is stored before the link checks it, so a refused name stays
        // remembered.
        if (m_link->acceptListName(m_app.Remembered.listName))
            dialog.accept();
    });
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(field);
    layout->addLayout(buttons.row);
    dialog.setMinimumWidth(360);
    // On cancel the remembered name is cleared, so the next dialog opens empty, and the empty
    // result tells the link no name was given.
    if (m_app.ShowDialog(&dialog, window(), true) != QDialog::Accepted) {
        m_app.Remembered.listName.clear();
        return {};
    }
    return m_app.Remembered.listName;
}

void ListFilesPanel::showLoadProgress(int percent)
{
    // The bar is looked up by object name on each call; a window without it shows no progress.
    if (auto* bar = window()->findChild<QProgressBar*>(QStringLiteral("SMTP_ProgressBar"))) {
        bar->setRange(0, 100);
        bar->setValue(percent);
        bar->setVisible(true);
    }
}

void ListFilesPanel::endLoad(const QString& status)
{
    // Undoes the suspension set in loadStarted, so the loaded rows are shown in one go.
    m_view.listModel().setSuspended(false);
    if (auto* bar = window()->findChild<QProgressBar*>(QStringLiteral("SMTP_ProgressBar"))) {
        bar->setValue(100);
        bar->setVisible(false);
    }
    m_doc.showStatusMessage(status, StatusKind::Normal);
}
