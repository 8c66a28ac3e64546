#pragma once
// The "Empfänger" tab: the list-file pop-up, the recipient list, the add and
// remove buttons and the two counters.

#include <QWidget>
#include <memory>

class Application;
class ListFilesPanel;
class MailDocument;
class QLabel;
class QMenu;
class QPushButton;
class RecipientListView;
class ThrottledCall;
namespace engine {
class MailSender;
}

class RecipientsTab : public QWidget {
    Q_OBJECT
public:
    RecipientsTab(MailDocument& doc, const engine::MailSender& sender, Application& app, QWidget* parent = nullptr);

    RecipientListView& view() { return *m_list; }
    ListFilesPanel& listFiles() { return *m_listFiles; }
    /// The controls a run disables.
    const QList<QWidget*>& runControls() const { return m_runControls; }

    /// ST_UserCount, ST_UserSelected and the counts by status; a list being
    /// read is counted once at the end.
    void showCounters();
    /// ContextualMenu3, built afresh for each context click; none for an
    /// empty list.
    std::unique_ptr<QMenu> buildContextMenu();
    /// Push_Remove works while a row is selected and no run is on.
    void enableRemove();
    void disableRemove();
    /// Selects the rows of a status (1 sent, 0 unsent, -1 failed).
    void Recipient_Select(int mode);
    void Recipient_Remove();

Q_SIGNALS:
    /// Push_add: a new recipient is wanted.
    void addRequested();
    /// "Alle zurücksetzen": the document's reset, which asks first.
    void resetRequested();
    void markRequested(bool sent);
    void removeAllRequested();

private:
    MailDocument& m_doc;
    const engine::MailSender& m_sender;
    RecipientListView* m_list = nullptr;
    ListFilesPanel* m_listFiles = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_userCount = nullptr;
    QLabel* m_userSelected = nullptr;
    QLabel* m_statusCounts = nullptr;
    ThrottledCall* m_counterUpdate = nullptr;
    QList<QWidget*> m_runControls;
};
