#pragma once
// The application's menus: one QAction per menu item, named after the item
// (objectName), with the German text and the command key (Cmd -> Ctrl,
// Option -> Alt). Every document window and the menu window carry a menu
// bar built from these same actions and menus, so enabling an item once
// enables it in every window.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class MenuBar : public QObject {
    Q_OBJECT
public:
    explicit MenuBar(QObject* parent = nullptr);
    ~MenuBar() override;

    /// The item or submenu named `name` (a submenu by its menu action);
    /// throws NilObjectError for an unknown name.
    QAction* action(const QString& name) const;
    QMenu* menu(const QString& name) const;
    bool has(const QString& name) const { return m_actions.contains(name); }
    /// Every item and submenu action, by name.
    const QHash<QString, QAction*>& actions() const { return m_actions; }

    /// A menu bar for `window` carrying the shared menus.
    QMenuBar* createMenuBar(QWidget* window) const;

    /// Adds an entry to the Window menu (after its template item).
    QAction* addWindowEntry(const QString& text);

Q_SIGNALS:
    /// A menu is about to open: its items' enabling must be current.
    void aboutToShowMenu();

private:
    class Builder;
    void registerMenu(QMenu* menu, const char* name);
    QHash<QString, QAction*> m_actions;
    QHash<QString, QMenu*> m_menus;
    QList<QMenu*> m_topMenus;
    std::vector<std::unique_ptr<QMenu>> m_owned;
};
