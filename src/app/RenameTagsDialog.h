#pragma once
// Dlg_RenameTags ("Tags umbenennen"): the twenty names of a document's
// optional tags in the list LB_Tags, editable in the column "Wert".
//
// OK stores nothing itself: the dialog only hands back the names, and the
// document's controller checks them and applies them (see
// DocumentController::renameTags).

#include "personalise/TagMerge.h"

#include <QDialog>

class QTreeWidget;

class RenameTagsDialog : public QDialog {
    Q_OBJECT
public:
    RenameTagsDialog(const personalise::TagNames& names, QWidget* parent);

    /// The names as the list shows them now ([1..20]); a blank one is its
    /// factory name "Opt" + its number.
    personalise::TagNames names() const;
    /// "Werkseinstellungen": "Opt1" to "Opt20".
    void factorySettings();

    /// Edits the value of `row` (0-based, wrapping around) with its text selected.
    void editRow(int row);

Q_SIGNALS:
    /// OK was pressed; the window decides whether the dialog may close.
    void okPressed();

private:
    QTreeWidget* m_tags;
};
