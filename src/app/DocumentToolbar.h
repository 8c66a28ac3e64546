#pragma once
// The document window's toolbar: Send and Cancel, then the items for the
// list and the window (import, reset, print, find, preferences).

#include <QToolBar>

class DocumentController;
namespace engine {
class MailSender;
}

class DocumentToolbar : public QToolBar {
    Q_OBJECT
public:
    DocumentToolbar(DocumentController& controller, engine::MailSender& sender, QWidget* parent = nullptr);

    /// The items a run disables (Send and Cancel follow showRunState).
    void enableItems(bool enable);
    /// Send while idle, Cancel while a run is on or waits.
    void showRunState(bool sending);

private:
    QAction* addItem(const char* name, const QString& caption, const QString& tip);

    QAction* m_send; // ToolbarItem_Send
    QAction* m_cancel; // ToolbarItem_Cancel
    QAction* m_reset; // ToolbarItem_Reset
    /// Import, print, find and preferences: present, and disabled until
    /// their commands come.
    QList<QAction*> m_toCome;
};
