#include "RecentDocumentsMenu.h"

#include "MenuBar.h"
#include "storage/Preferences.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace {

const QString kNone = QStringLiteral("Kein");

// Linux file names are case-sensitive: two paths name the same document
// only when they resolve to the same file exactly.
bool sameFile(const QString& a, const QString& b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// The rules of the menu applied to `list`: false when `file` is gone or
// listed already (a listed file keeps its place).
bool addTo(QStringList& list, const QString& file)
{
    if (!QFileInfo(file).isFile())
        return false;
    for (const QString& listed : list)
        if (sameFile(listed, file))
            return false;
    list << QFileInfo(file).absoluteFilePath();
    while (list.size() > RecentDocumentsMenu::kMaximum)
        list.removeFirst();
    return true;
}

} // namespace

RecentDocumentsMenu::RecentDocumentsMenu(MenuBar& menus, Preferences& prefs, QObject* parent)
    : QObject(parent), m_menus(menus), m_prefs(prefs)
{
    QAction* templateItem = m_menus.action(QStringLiteral("RecentDocumentMenu"));
    QMenu* menu = m_menus.menu(QStringLiteral("FileMenuRecentDocuments"));
    // Item k sits above item k - 1, the oldest document at the top.
    QAction* below = templateItem;
    for (int k = 1; k < kMaximum; ++k) {
        auto* entry = new QAction(menu);
        entry->setObjectName(QStringLiteral("RecentMenuItem%1").arg(k));
        entry->setVisible(false);
        menu->insertAction(below, entry);
        below = entry;
    }
    const QList<QAction*> entries = menu->actions();
    for (QAction* entry : entries) {
        if (entry == templateItem || entry->objectName().startsWith(QStringLiteral("RecentMenuItem")))
            connect(entry, &QAction::triggered, this, [this, entry] {
                const QString file = entry->data().toString();
                if (!file.isEmpty())
                    Q_EMIT chosen(file);
            });
    }
    connect(m_menus.action(QStringLiteral("RecentDocumentsClearMenu")), &QAction::triggered, this,
            &RecentDocumentsMenu::clear);
    show();
}

QAction* RecentDocumentsMenu::item(int k)
{
    if (k == 0)
        return m_menus.action(QStringLiteral("RecentDocumentMenu"));
    return m_menus.menu(QStringLiteral("FileMenuRecentDocuments"))
        ->findChild<QAction*>(QStringLiteral("RecentMenuItem%1").arg(k), Qt::FindDirectChildrenOnly);
}

int RecentDocumentsMenu::RecentItem_Number() const
{
    return int(m_prefs.RecentDocuments.size()) - 1;
}

void RecentDocumentsMenu::updateRecentItemsMenu(const QString& file)
{
    if (addTo(m_prefs.RecentDocuments, file))
        show();
    enableItems();
    m_prefs.save();
}

void RecentDocumentsMenu::clear()
{
    m_prefs.RecentDocuments.clear();
    show();
    enableItems();
    m_prefs.save();
}

void RecentDocumentsMenu::rebuild()
{
    // The file may have been edited by hand: the same rules as for a
    // document just opened hold for every entry.
    QStringList list;
    for (const QString& file : std::as_const(m_prefs.RecentDocuments))
        addTo(list, file);
    m_prefs.RecentDocuments = list;
    show();
    enableItems();
}

void RecentDocumentsMenu::show()
{
    const QStringList& list = m_prefs.RecentDocuments;
    const int n = int(list.size());
    for (int k = 0; k < kMaximum; ++k) {
        QAction* entry = item(k);
        const bool used = k < n;
        const QString file = used ? list[n - 1 - k] : QString();
        entry->setText(used ? QFileInfo(file).fileName() : kNone);
        entry->setData(file);
        // The template item stays, reading "Kein" when the list is empty.
        entry->setVisible(k == 0 || used);
    }
}

void RecentDocumentsMenu::enableItems()
{
    const bool listed = RecentItem_Number() >= 0;
    item(0)->setEnabled(listed);
    m_menus.action(QStringLiteral("RecentDocumentsSeparator"))->setVisible(listed);
    QAction* clearItem = m_menus.action(QStringLiteral("RecentDocumentsClearMenu"));
    clearItem->setVisible(listed);
    clearItem->setEnabled(listed);
}
