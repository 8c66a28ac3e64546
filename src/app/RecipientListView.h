#pragma once
// The view of recipientList: a QTreeView over RecipientListModel with uniform
// row heights, so 100,000 rows cost no more than the visible ones.
//
// It keeps the list's own selection in step with the view's, tells the
// list when cell editing begins and ends, moves the cell editor with Tab and
// Shift+Tab through columns 1 to 24 row after row, and removes the selected
// recipients with Backspace or Delete.
//
// The model stays flat (a tree model would have to map every index through
// the detail rows): each recipient row draws its own disclosure control in
// the branch area, and a click on it, Right or Left opens or closes the
// row's detail row (company and second detail text) in the list itself.

#include "RecipientListModel.h"

#include <QTreeView>

/// Where Tab (forward) or Shift+Tab moves the cell editor from (row, column)
/// in a list of `rows` rows.
struct EditCell {
    int row;
    int column;
    bool operator==(const EditCell&) const = default;
};
EditCell NextEditCell(EditCell from, int rows, bool forward);

class RecipientListView : public QTreeView {
    Q_OBJECT
public:
    explicit RecipientListView(recipients::RecipientList& list, QWidget* parent = nullptr);

    RecipientListModel& listModel() { return m_model; }

    /// Widths of columns 0..26 as the list starts: 60, 142, 142, 142, 180
    /// for each optional field, then the three hidden columns.
    static QString DefaultColumnWidths();
    /// Applies comma-separated widths of columns 0..26 (a missing or
    /// non-numeric width leaves its column as it is); width 0 hides a column.
    void applyColumnWidths(const QString& widths);
    /// The current widths, comma-separated.
    QString columnWidths() const;

    /// Selects in the view exactly the rows the list has selected.
    void selectFromList();
    /// Makes `row` the current row and scrolls to it; the selection stays.
    void makeCurrent(int row);
    /// Writes the text of an open cell editor into the list and closes the
    /// editor, as leaving the cell does. A command key leaves the focus in
    /// the editor, so commands that save, send or close call this first.
    void commitOpenEditor();
    /// Opens the detail row of recipient row `row`, or closes it when open.
    void toggleDetailRow(int row);

Q_SIGNALS:
    /// The selection changed (enables Push_Remove and list menu items).
    void listSelectionChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void editCell(int row, int column);
    /// The recipient row whose disclosure control is at `pos`, or -1.
    int disclosureRowAt(QPoint pos) const;

    recipients::RecipientList& m_list;
    RecipientListModel m_model;
    bool m_syncing = false;
};
