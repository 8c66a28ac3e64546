#pragma once
// The list-file controls of the "Empfänger" tab: the pop-up Popup_Mailists
// (the list files of the lists folder, then "Aktuelle Liste sichern als ..."
// and "Aktuelle Liste entfernen") and the button Push_UpdateAddrList
// ("Sichern"), over the document's ListLink. It also shows the save-list
// name dialog Dlg_SaveList.

#include "recipients/ListLink.h"

#include <QWidget>

class Application;
class MailDocument;
class QComboBox;
class QPushButton;
class RecipientListView;

class ListFilesPanel : public QWidget {
    Q_OBJECT
public:
    /// Reads the lists folder of the application's support folders.
    ListFilesPanel(MailDocument& doc, Application& app, RecipientListView& view, QWidget* parent = nullptr);

    recipients::ListLink& link() { return *m_link; }
    QComboBox* popup() const { return m_popup; }

    /// Chooses the list file named `name` (letter case ignored) as the user
    /// would in the pop-up, which reads it in; nothing when there is none.
    void chooseList(const QString& name);

    /// ListNewListMenu and ListNewListfromSelection.
    void ListNewListMenu();
    void ListNewListfromSelection();

private:
    void fillPopup();
    /// The pop-up's choice and the button's state from the document.
    void showState();
    /// A choice of pop-up entry `entry`; `append` adds a list's rows to
    /// the present ones.
    void choose(int entry, bool append);
    /// Dlg_SaveList: the name accepted, "" when cancelled.
    QString askNewListName();
    void showLoadProgress(int percent);
    void endLoad(const QString& status);

    MailDocument& m_doc;
    Application& m_app;
    RecipientListView& m_view;
    recipients::ListLink* m_link;
    QComboBox* m_popup;
    QPushButton* m_update;
};
