#pragma once
// The application object: owner of everything that outlives a document
// window — the settings, the shared menus, the list of open windows, the
// Window menu, the menu window shown while no document is open, and what
// the dialogs offer again the next time they open.

// QPointer needs the complete window type.
#include "DocumentWindow.h"
#include "QuitRound.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <memory>

class MenuBar;
class RecentDocumentsMenu;
class QAction;
#include <QDialog>
class QMainWindow;
class QWidget;
struct Preferences;

class Application : public QObject {
    Q_OBJECT
public:
    /// `prefs` must outlive the application object.
    explicit Application(Preferences& prefs, QObject* parent = nullptr);
    ~Application() override;

    Preferences& prefs() { return m_prefs; }
    MenuBar& menus() { return *m_menus; }
    RecentDocumentsMenu& recentDocuments() { return *m_recent; }

    /// The start-up sequence: versions, host name, menu texts and counters.
    void StartUp();
    /// NewDocument (no files: a new window when newDocumentAtStartup is 1,
    /// else the menu window alone) or OpenDocument for each file named.
    void OpenDocuments(const QStringList& files);

    // ---- documents and windows ---------------------------------------------------
    /// A new window (isNew), or a window for `file` unless it is open already.
    DocumentWindow* createDocument(const QString& file, bool isNew);
    /// True, after bringing it to the front, when a window shows `file`
    /// (same canonical path, compared exactly).
    bool isAlreadyOpen(const QString& file);
    /// The window whose document file is `file` (same canonical path), or none.
    DocumentWindow* windowShowing(const QString& file) const;
    /// A new document starts unchanged.
    void setDocumentDefaults();
    /// Sizes MailDlg for the main screen.
    void setDocumentSize();
    /// The size of a new window on a screen `screenHeight` pixels high; a
    /// window that keeps its designed size gets `designed`.
    static QSize NewWindowSize(int screenHeight, QSize designed, int minimumWidth);
    /// Numbers and titles `window` and adds its Window-menu entry. Named
    /// rather than taken from MailDlg: a warning while a file opens runs a
    /// modal loop in which another window may make itself the current one.
    void updateWindowMenu(DocumentWindow& window, const QString& title);
    /// Puts a document just opened or saved into the recent-documents menu
    /// and saves the preferences.
    void updateRecentItemsMenu(const QString& file);
    /// A recent-documents item was chosen: opens its file, or warns when
    /// the file is gone (the menu stays as it is).
    void OpenRecentDocument(const QString& file);

    /// The host name the SMTP greeting announces: the machine's name, with
    /// ".local" appended when it has no dot.
    static QString Prefs_GetHostName();
    static QString HostNameWithDomain(const QString& name);

    /// Centres `dialog` over `window` (when given) and shows it, modally when
    /// asked. Returns the modal result, else 0.
    int ShowDialog(QDialog* dialog, QWidget* window, bool modal);
    /// Dlg_AlertSmall: a warning `message` with "OK", over `window`.
    void ShowAlert(const QString& message, QWidget* window);

    /// The save dialog for a document, proposing `name`; "" when cancelled.
    QString AskSaveFile(QWidget* window, const QString& name);

    /// Open document windows, in order of creation.
    QList<DocumentWindow*> documentWindows() const;

    // ---- menus -------------------------------------------------------------------------
    /// Enables the menus for the current state at once.
    void UpdateMenus();
    /// The same at the next turn of the event loop, once for many requests.
    void scheduleMenuUpdate();

    // ---- application commands -----------------------------------------------------------
    void FileNew();
    void FileOpen();
    /// Asks every window to close; false when one stays open.
    bool FileQuit();
    void AppleAboutMenu();
    /// The user guide beside the program where there is one, else the
    /// README installed beside it (or the source tree's); "" when neither is.
    static QString HelpFile();
    /// Opens the user guide, or shows the README in a window of its own.
    void HelpAppMenu();

    // ---- fields --------------------------------------------------------------------------
    QPointer<DocumentWindow> MailDlg;
    QList<QPointer<DocumentWindow>> OpenedDoc{nullptr};
    int Window_Number = -1;
    QList<QAction*> WindowMenuItem;
    QList<QPointer<DocumentWindow>> WindowPtr;
    /// The highest recent-documents item in use; -1 while the menu is empty.
    int RecentItem_Number() const;
    /// The answers last given, which the dialogs offer again in every window.
    struct DialogMemory {
        QString searchText; ///< Dlg_PartialSending's ED_Find
        QString listName; ///< Dlg_SaveList's Ed_ListName; emptied by "Abbrechen"
    };
    DialogMemory Remembered;
    /// Raised wherever the settings must be re-applied; each window keeps
    /// the generation it applied, so every open window refreshes once.
    int RefreshGeneration = 0;
    bool Activated = false;

    static Application* instance();

private:
    /// Every window this object made, open or closed and not yet deleted:
    /// none may outlive the object it calls back.
    QList<QPointer<DocumentWindow>> m_windowsMade;
    void connectCommands();
    void windowClosed(DocumentWindow* window);
    void updateMenuWindow();
    DocumentWindow* activeDocument() const;

    Preferences& m_prefs;
    std::unique_ptr<MenuBar> m_menus;
    std::unique_ptr<RecentDocumentsMenu> m_recent;
    std::unique_ptr<QMainWindow> m_menuWindow;
    bool m_menuUpdatePending = false;
    QPointer<QDialog> m_helpWindow;
    QuitRound m_quit;
};
