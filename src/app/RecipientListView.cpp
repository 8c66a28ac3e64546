/*
 * Shows the recipient list as a flat tree view over a RecipientListModel, drawing its own
 * disclosure triangles for detail rows in the branch area. The list, not the view, holds the
 * authoritative selection: selectionChanged copies user changes into it, and selectFromList copies
 * it back after resets or expands and collapses, with m_syncing preventing the echo. The cell
 * delegate reports when editing begins and ends, and closeEditor uses NextEditCell to move Tab and
 * Backtab through the editable columns. Column widths round-trip through a comma-separated string
 * in which 0 means hidden.
 */
#include "RecipientListView.h"

#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleOption>
#include <QStyledItemDelegate>

using namespace recipients;

// Forward moves right up to kReserved, then wraps to kFirstName of the next row, or of row 0 after
// the last: with rows = 3, forward from (2, kReserved) gives (0, kFirstName). Backward moves left
// down to kFirstName, then to kReserved of the row above, and stays at (0, kFirstName) on the
// first row.
EditCell NextEditCell(EditCell from, int rows, bool forward)
{
    if (forward) {
        if (from.column < kReserved)
            return {from.row, from.column + 1};
        return {from.row + 1 < rows ? from.row + 1 : 0, kFirstName};
    }
    if (from.column > kFirstName)
        return {from.row, from.column - 1};
    if (from.row == 0)
        return {0, kFirstName};
    return {from.row - 1, kReserved};
}

namespace {

// Tells the list when editing of a cell begins and ends, and opens every
// editor with its whole text selected.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(RecipientList& list, QObject* parent) : QStyledItemDelegate(parent), m_list(list) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        // Tells the list which row is being edited before the editor exists.
        m_list.Cell_EditBegan(index.row());
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        QStyledItemDelegate::setEditorData(editor, index);
        // Only line-edit editors get the select-all.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->selectAll();
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        // The list learns that editing ended before the editor is destroyed.
        m_list.Cell_EditEnded();
        QStyledItemDelegate::destroyEditor(editor, index);
    }

private:
    RecipientList& m_list;
};

} // namespace

RecipientListView::RecipientListView(RecipientList& list, QWidget* parent)
    : QTreeView(parent), m_list(list), m_model(list)
{
    setObjectName(QStringLiteral("LB_AddrList"));
    setModel(&m_model);
    setItemDelegate(new CellDelegate(list, this));
    // All rows are assumed to be one height, so the view need not measure each row during layout.
    setUniformRowHeights(true);
    // The branch area holds the rows' disclosure controls (drawBranches);
    // the view itself expands nothing: the model is flat.
    setRootIsDecorated(true);
    // Expanding is left to the list's own detail rows, so the view's expand and collapse have
    // nothing to act on.
    setItemsExpandable(false);
    setIndentation(16);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::SelectedClicked);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Names and addresses need no kerning or ligatures; shaping every
    // visible cell (twice: eliding, then drawing) made the list's first
    // paint cost more than building the rest of the window.
    QFont cells = font();
    // PreferNoShaping asks the font engine to skip text shaping for these cells.
    cells.setStyleStrategy(QFont::PreferNoShaping);
    setFont(cells);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // Default widths are applied before any saved string, so a short saved string leaves the
    // remaining columns at their defaults.
    applyColumnWidths(DefaultColumnWidths());
    connect(&m_list, &RecipientList::editCellRequested, this, &RecipientListView::editCell);
    // A reset (a list or document read in) clears the view's selection
    // without a word; the rows keep theirs, and commands act on the rows'.
    // Showing it again keeps the user from removing rows they cannot see.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &RecipientListView::selectFromList);
}

// Builds 27 entries: the send flag, three name and address columns, twenty optional columns and
// three hidden ones.
QString RecipientListView::DefaultColumnWidths()
{
    QStringList widths{QStringLiteral("60"), QStringLiteral("142"), QStringLiteral("142"), QStringLiteral("142")};
    for (int i = 0; i < 20; ++i)
        widths << QStringLiteral("180");
    widths << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0");
    return widths.join(u',');
}

void RecipientListView::applyColumnWidths(const QString& widths)
{
    // Extra entries past the model's columns are ignored; missing ones leave their columns
    // unchanged.
    const QStringList parts = widths.split(u',');
    for (int column = 0; column < RecipientListModel::kVisibleColumns && column < parts.size(); ++column) {
        bool ok = false;
        const int width = parts[column].trimmed().toInt(&ok);
        // Unparsable or negative entries leave the column as it was; a 0 hides it, and any
        // positive width shows it at that width.
        if (!ok || width < 0)
            continue;
        setColumnHidden(column, width == 0);
        if (width > 0)
            setColumnWidth(column, width);
    }
}

QString RecipientListView::columnWidths() const
{
    QStringList widths;
    for (int column = 0; column < RecipientListModel::kVisibleColumns; ++column)
        widths << QString::number(isColumnHidden(column) ? 0 : columnWidth(column));
    return widths.join(u',');
}

void RecipientListView::makeCurrent(int row)
{
    const QModelIndex cell = m_model.index(row, 0);
    // NoUpdate moves the current row without touching the selection the list holds.
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    scrollTo(cell);
}

void RecipientListView::selectFromList()
{
    QItemSelection selection;
    // When the list reports no selected rows, the scan is skipped and the view's selection is
    // simply cleared.
    const int rows = m_list.selectedRowCount() > 0 ? m_model.rowCount() : 0;
    for (int row = 0; row < rows;) {
        if (!m_list.isSelected(row)) {
            ++row;
            continue;
        }
        int last = row;
        // Consecutive selected rows form one range: selected rows 2, 3, 4 and 7 give ranges 2–4
        // and 7–7.
        while (last + 1 < rows && m_list.isSelected(last + 1))
            ++last;
        selection.select(m_model.index(row, 0), m_model.index(last, RecipientListModel::kVisibleColumns - 1));
        row = last + 1;
    }
    // m_syncing stops selectionChanged from copying this selection back into the list.
    m_syncing = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
    Q_EMIT listSelectionChanged();
}

void RecipientListView::editCell(int row, int column)
{
    const QModelIndex index = m_model.index(row, column);
    // A row or column the model does not show yet is ignored.
    if (!index.isValid())
        return;
    scrollTo(index);
    setCurrentIndex(index);
    edit(index);
}

void RecipientListView::toggleDetailRow(int row)
{
    // Out-of-range rows, detail rows and a busy list are refused without change.
    if (row < 0 || row >= m_list.rowCount() || m_list.isDetailRow(row) || m_list.refusedWhileBusy())
        return;
    // A detail cell still being edited is written before its row goes.
    commitOpenEditor();
    // The view reports a selected row removed only after the list has let
    // go of it, and would deselect the row now in its place: the rows keep
    // their selection, and the view shows it again.
    m_syncing = true;
    // Expanding or collapsing inserts or removes the detail row below, which shifts every later
    // row.
    if (m_list.isExpanded(row))
        m_list.collapse(row);
    else
        m_list.expand(row);
    m_syncing = false;
    // Rebuilds the view's selection from the rows' own flags once the shift has settled.
    selectFromList();
}

int RecipientListView::disclosureRowAt(QPoint pos) const
{
    if (isColumnHidden(kSendFlag))
        return -1;
    const int left = columnViewportPosition(kSendFlag);
    // The probe is taken at the column's right edge so it finds the row at this height whatever x
    // the click had.
    const QModelIndex cell = indexAt(QPoint(left + columnWidth(kSendFlag) - 1, pos.y()));
    if (!cell.isValid() || cell.row() >= m_list.rowCount() || m_list.isDetailRow(cell.row()))
        return -1;
    // Only the strip between the column's left edge and the cell's content, where drawBranches
    // paints the indicator, counts as a disclosure click.
    return pos.x() >= left && pos.x() < visualRect(cell).left() ? cell.row() : -1;
}

void RecipientListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (const int row = disclosureRowAt(event->position().toPoint()); row >= 0) {
            toggleDetailRow(row);
            // A disclosure click is not passed on, so it leaves the selection and current cell
            // unchanged.
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void RecipientListView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    QTreeView::drawBranches(painter, rect, index);
    const int row = index.row();
    // Detail rows and rows past the list's count get no indicator.
    if (row >= m_list.rowCount() || m_list.isDetailRow(row))
        return;
    QStyleOption branch;
    branch.initFrom(this);
    branch.rect = rect;
    // State_Children makes the style draw a closed triangle; State_Open turns it into an open one.
    branch.state = QStyle::State_Item | QStyle::State_Children;
    if (m_list.isExpanded(row))
        branch.state |= QStyle::State_Open;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, this);
}

void RecipientListView::keyPressEvent(QKeyEvent* event)
{
    // Right opens a recipient's detail row, Left closes it (from the detail
    // row too); otherwise they scroll the wide list as usual.
    const int current = currentIndex().row();
    if ((event->key() == Qt::Key_Right || event->key() == Qt::Key_Left)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && state() != EditingState && current >= 0 && current < m_list.rowCount()) {
        // On a detail row the keys act on the recipient above it.
        const int recipient = m_list.isDetailRow(current) ? current - 1 : current;
        // Left acts only on an expanded recipient and Right only on a collapsed one; any other
        // case falls through to the usual scrolling.
        if (m_list.isExpanded(recipient) == (event->key() == Qt::Key_Left)) {
            if (recipient != current)
                setCurrentIndex(m_model.index(recipient, currentIndex().column()));
            toggleDetailRow(recipient);
            return;
        }
    }
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && state() != EditingState
        && m_list.hasRecipientSelected()) {
        // Removal goes through the list, which removes the rows it holds as selected.
        m_list.Recipient_Remove();
        Q_EMIT listSelectionChanged();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void RecipientListView::commitOpenEditor()
{
    if (state() != EditingState)
        return;
    // Without an editor widget at the current cell nothing is committed.
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void RecipientListView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
        QTreeView::closeEditor(editor, hint);
        return;
    }
    // The cell is captured before closing, since closing with the original hint would let the base
    // view move the cursor itself.
    const QModelIndex at = currentIndex();
    QTreeView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (!at.isValid())
        return;
    const EditCell next = NextEditCell({at.row(), at.column()}, m_model.rowCount(),
                                       hint == QAbstractItemDelegate::EditNextItem);
    editCell(next.row, next.column);
}

void RecipientListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // Changes made by selectFromList or during a toggle are not copied back into the list.
    if (m_syncing)
        return;
    const int live = m_list.rowCount();
    for (const QItemSelectionRange& range : deselected)
        for (int row = range.top(); row <= range.bottom() && row < live; ++row)
            if (!selectionModel()->isRowSelected(row, {}))
                m_list.setSelected(row, false);
    for (const QItemSelectionRange& range : selected)
        for (int row = range.top(); row <= range.bottom() && row < live; ++row)
            m_list.setSelected(row, true);
    Q_EMIT listSelectionChanged();
}
