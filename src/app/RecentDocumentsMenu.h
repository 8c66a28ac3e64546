#pragma once
// The recent-documents submenu ("Benutze Dokumente") over the preferences'
// recent list.
//
// The list in Preferences is the record (oldest first, most recent last,
// at most 15 files); the menu shows it top to bottom in that order, so the
// most recent document sits directly above the separator in the template
// item `RecentDocumentMenu` and the older ones above it in the items
// `RecentMenuItem1` (the one before) to `RecentMenuItem14`. Each item's text
// is the file's name and its data the file's absolute path.

#include <QObject>
#include <QString>

class MenuBar;
class QAction;
struct Preferences;

class RecentDocumentsMenu : public QObject {
    Q_OBJECT
public:
    /// The most documents the menu keeps.
    static constexpr int kMaximum = 15;

    /// Both must outlive the menu.
    RecentDocumentsMenu(MenuBar& menus, Preferences& prefs, QObject* parent = nullptr);

    /// updateRecentItemsMenu: a file that exists and is not listed
    /// yet becomes the most recent (dropping the oldest beyond the
    /// maximum); a listed one keeps its place. The preferences are saved.
    void updateRecentItemsMenu(const QString& file);
    /// "Menü löschen": empties the list and saves the preferences.
    void clear();
    /// Shows the preferences' list anew, leaving out files that are gone.
    void rebuild();

    /// RecentItem_Number: the highest item index in use, -1 when empty.
    int RecentItem_Number() const;
    /// Enables the template item while it names a file, and shows "Menü
    /// löschen" with its separator only while the list has one.
    void enableItems();

Q_SIGNALS:
    /// The user chose the item for `file` (it may be gone by now).
    void chosen(const QString& file);

private:
    void show();
    QAction* item(int k);

    MenuBar& m_menus;
    Preferences& m_prefs;
};
