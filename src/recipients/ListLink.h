#pragma once
// A document's link to a list file and the commands of the list pop-up
// (Popup_Mailists): choosing a list, saving the rows back ("Sichern"),
// saving them as a new list, a new empty list, deleting the linked list.
//
// Headless: the pop-up is a view of entries() and CurrentListRow, the
// questions go through UserInteraction, and the name dialog is a hook the
// window fills; every answer comes back as a return value. Entries 0 to n - 1 are the n list files; after them come
// the separator, the save entry and the delete entry.

#include "ListFile.h"
#include "ListFolder.h"

#include <QObject>
#include <functional>
#include <vector>

namespace recipients {

class RecipientList;

/// The answers of the update question (Dlg_AlertUpdateListChanges), in the
/// order of its buttons.
enum class ListUpdateAnswer { Update, Cancel, Discard };

class ListLink : public QObject {
    Q_OBJECT
public:
    /// `optionalNames` are the document's optional field names (the file
    /// header), read at every write. All references must outlive the link.
    ListLink(RecipientList& list, ListFolder folder, const OptionalFieldNames& optionalNames,
             QObject* parent = nullptr);

    const std::vector<ListFolder::Entry>& entries() const { return m_entries; }
    int separatorEntry() const { return int(m_entries.size()); }
    int saveEntry() const { return separatorEntry() + 1; }
    int deleteEntry() const { return separatorEntry() + 2; }
    /// loadListChoices: re-reads the list files; no entry is chosen.
    void loadListChoices();
    /// Re-reads the list files after another window (or another program)
    /// may have added or removed one, keeping the document's link: the
    /// linked file's entry stays chosen wherever it now stands, and none is
    /// chosen when that file is gone (the rows and the link stay, so
    /// "Sichern" writes the file anew). Emits entriesChanged only when the
    /// files differ from the entries.
    void rereadLists();
    /// A choice in the pop-up (the user's or the program's); `append` (Ctrl
    /// or Shift held) adds a chosen list's rows to the present ones.
    void Popup_Mailists_Change(int entry, bool append = false);
    /// Writes the rows back into the linked list file.
    void List_Update();
    /// Asks for a name and writes all rows (mode 0) or the selected rows
    /// (mode 1) as a new list file, which is then chosen.
    void List_Save(int mode);
    /// ListNewListMenu: after the update question, asks for a name, then
    /// empties the list and saves the empty list under that name.
    void ListNewListMenu();
    /// The update question when the linked list has unsaved changes; with
    /// "Aktualisieren" the rows are written back. Update when nothing had to
    /// be asked; Cancel also when the rows could not be written.
    ListUpdateAnswer askUpdateListChanges();

    /// The save dialog's check of a name it is about to accept: false (after
    /// telling the user why) for a name that cannot name a list, or for an
    /// existing list the user does not want to replace ("Abbrechen" in
    /// Dlg_AlertListExists).
    bool acceptListName(const QString& name);

    /// Dlg_SaveList: the name entered, which the dialog checks through
    /// acceptListName before it closes; "" when cancelled. Unset, no name is
    /// given and nothing is saved.
    std::function<QString()> askNewListName;

Q_SIGNALS:
    /// The entries changed (the pop-up is to be refilled).
    void entriesChanged();
    /// The pop-up is to show `entry` (-1: no selection).
    void selectionChanged(int entry);
    /// A list file is being read: the status text to show.
    void loadStarted(const QString& status);
    /// Reading a file of more than 25 lines has come this far.
    void loadProgress(int percent);
    /// The reading ended, with the status text to show.
    void loadEnded(const QString& status);
    /// The rows were replaced by another list's (the view scrolls to the left edge).
    void rowsReplaced();
    /// Push_UpdateAddrList may have changed (here or by an operation of the
    /// list).
    void updateStateChanged();

private:
    void chooseList(int entry, bool append);
    /// Ends a read of a list file, finished or not: the window hears of the
    /// end, and rows read only in part are unlinked from the file.
    void endRead(const ListLoadResult& loaded);
    /// The name dialog's answer; "" when cancelled or refused.
    QString askListName();
    /// Writes all rows (mode 0) or the selected rows (mode 1) as the new
    /// list file `name` and links it; nothing for an empty name.
    void saveListAs(const QString& name, int mode);
    /// Links the list file just written from the rows at `entry` as if it
    /// had been chosen (asking first about unsaved changes of the linked
    /// list), keeping only the selected rows for mode 1.
    void linkWrittenList(int entry, int mode);
    void deleteLinkedList();
    bool writeTo(const QString& file, int mode);
    void setUpdateEnabled(bool enabled);
    void markDocumentChanged();
    /// The entry of the list file at `path`, or -1.
    int entryOf(const QString& path) const;

    RecipientList& m_list;
    ListFolder m_folder;
    const OptionalFieldNames& m_optionalNames;
    std::vector<ListFolder::Entry> m_entries;
};

} // namespace recipients
