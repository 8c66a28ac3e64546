/*
 * Builds the document window's toolbar and wires its items to the document's controller and mail
 * sender. Each item is an action named after its object name, which also picks its picture. Send
 * reaches the controller only while no run is on, Cancel asks the sender to stop, and Reset asks
 * the controller to reset statuses. The window keeps the enabling in step by calling showRunState
 * for Send and Cancel and enableItems for the rest.
 */
#include "DocumentToolbar.h"

#include "DocumentController.h"
#include "StatusPictures.h"
#include "WidgetHelpers.h"

DocumentToolbar::DocumentToolbar(DocumentController& controller, engine::MailSender& sender, QWidget* parent)
    : QToolBar(QStringLiteral("Werkzeuge"), parent)
{
    setObjectName(QStringLiteral("Toolbar"));
    setMovable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(24, 24));
    m_send = addItem("ToolbarItem_Send", QStringLiteral("Senden"), {});
    m_cancel = addItem("ToolbarItem_Cancel", QStringLiteral("Abbrechen"), {});
    addSeparator();
    m_toCome << addItem("ToolbarItem_Import", {}, QStringLiteral("Empfänger importieren ..."));
    m_reset = addItem("ToolbarItem_Reset", QStringLiteral("Zurücksetzen"), {});
    m_toCome << addItem("ToolbarItem_Print", QStringLiteral("Drucken"), {});
    m_toCome << addItem("ToolbarItem_Find", QStringLiteral("Suche"), {});
    m_toCome << addItem("ToolbarItem_Preferences", QStringLiteral("Einstellungen"), {});
    // Send does nothing while the sender is sending; stopping a run goes through the Cancel item
    // instead.
    connect(m_send, &QAction::triggered, this, [&controller, &sender] {
        if (!sender.isSending())
            controller.sendOrCancel();
    });
    connect(m_cancel, &QAction::triggered, this, [this, &sender] {
        // Cancel stays disabled after one press until showRunState enables it again.
        m_cancel->setEnabled(false);
        sender.cancel();
    });
    connect(m_reset, &QAction::triggered, &controller, &DocumentController::askResetStatuses);
}

QAction* DocumentToolbar::addItem(const char* name, const QString& caption, const QString& tip)
{
    // The picture is looked up by the item's object name, so renaming an item also changes its
    // picture.
    QAction* item = addAction(pictures::ForToolbarItem(QString::fromLatin1(name)), caption);
    item->setObjectName(QString::fromLatin1(name));
    // An empty tip falls back to the caption; Import has no caption, so only its tip names it.
    item->setToolTip(tip.isEmpty() ? caption : tip);
    return item;
}

void DocumentToolbar::enableItems(bool enable)
{
    // The items in m_toCome stay disabled whatever enable says; only Reset follows it.
    for (QAction* item : m_toCome)
        item->setEnabled(false);
    m_reset->setEnabled(enable);
}

void DocumentToolbar::showRunState(bool sending)
{
    m_send->setEnabled(!sending);
    m_cancel->setEnabled(sending);
}
