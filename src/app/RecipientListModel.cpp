/*
 * Presents the RecipientList as a flat Qt table while holding only m_rows, the row count last
 * announced to the view. The list's insert, remove and reset signals become begin/end calls that
 * move that count; changed rows are queued by rowChanged and sent in batches by the ThrottledCall
 * through flushChangedRows. While suspended, the model shows no rows and ignores the list until
 * resuming resets it once. Reads go straight to the list, and edits go through the list's
 * checkbox, cell-action and edit-end operations inside a guarded block.
 */
#include "RecipientListModel.h"

#include "StatusPictures.h"
#include "platform/FailureGuard.h"

#include <algorithm>

using namespace recipients;

namespace {
// How often a busy list repaints at most.
constexpr int kRefreshMs = 100;
// Beyond this many runs of changed rows per period (a command over every
// other row) one range costs less than many.
constexpr size_t kMostRuns = 64;
} // namespace

RecipientListModel::RecipientListModel(RecipientList& list, QObject* parent)
    : QAbstractTableModel(parent),
      m_list(list),
      m_rows(list.rowCount()),
      m_reportChanges(kRefreshMs, [this] { flushChangedRows(); }, this)
{
    // Changed rows are reported before the rows move, while their numbers
    // still hold.
    connect(&m_list, &RecipientList::rowsInserted, this, [this](int first, int last) {
        if (m_suspended)
            return;
        // Pending changes are sent first, since the insertion shifts every row after `first` and
        // the queued numbers would then point at the wrong rows.
        m_reportChanges.flush();
        beginInsertRows({}, first, last);
        m_rows += last - first + 1;
        endInsertRows();
    });
    connect(&m_list, &RecipientList::rowsRemoved, this, [this](int first, int last) {
        if (m_suspended)
            return;
        m_reportChanges.flush();
        beginRemoveRows({}, first, last);
        m_rows -= last - first + 1;
        endRemoveRows();
    });
    connect(&m_list, &RecipientList::listReset, this, [this] {
        if (m_suspended)
            return;
        // Dropping the queue also avoids reporting rows the reset may have removed.
        m_changedRows.clear(); // the reset repaints everything
        beginResetModel();
        m_rows = m_list.rowCount();
        endResetModel();
    });
    connect(&m_list, &RecipientList::rowChanged, this, &RecipientListModel::rowChanged);
}

void RecipientListModel::rowChanged(int row)
{
    // Rows past m_rows are skipped: the view does not know them yet, and the insertion or reset
    // that announces them repaints them anyway.
    if (m_suspended || !isLive(row))
        return;
    m_changedRows.push_back(row);
    m_reportChanges.request();
}

void RecipientListModel::flushChangedRows()
{
    // Swapping empties m_changedRows, so rows changed while the signals are sent are queued for
    // the next period.
    std::vector<int> rows;
    rows.swap(m_changedRows);
    // Sorting and removing repeats: queued rows 5, 3, 4, 3, 9 become 3, 4, 5, 9.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Rows beyond the count the view knows are reported by the insertion
    // or reset still to come.
    while (!rows.empty() && rows.back() >= m_rows)
        rows.pop_back();
    // With m_rows = 8 the 9 was dropped above, leaving 3, 4, 5, which form the single run (3, 5).
    if (rows.empty())
        return;
    // Adjacent rows merge into one run; a gap starts a new one, so 3, 4, 5, 9 give (3, 5) and (9,
    // 9).
    std::vector<std::pair<int, int>> runs; // first, last
    for (int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    // Past kMostRuns runs, one range from the lowest to the highest changed row replaces them all.
    if (runs.size() > kMostRuns)
        runs = {{rows.front(), rows.back()}};
    for (const auto& [first, last] : runs)
        Q_EMIT dataChanged(index(first, 0), index(last, kVisibleColumns - 1));
}

void RecipientListModel::setOptionalFieldNames(const std::array<QString, 21>& names)
{
    // A tree view lays out every row anew on a header change: O(rows) for
    // the same headings, again on every activation.
    if (names == m_optionalNames)
        return;
    // Unchanged headings return early, so only a real change reaches the view.
    m_optionalNames = names;
    Q_EMIT headerDataChanged(Qt::Horizontal, kOptFirst, kOptLast);
}

void RecipientListModel::setSuspended(bool suspended)
{
    if (suspended == m_suspended)
        return;
    // The count becomes zero inside the reset, so the view drops every row before the list starts
    // changing unannounced.
    if (suspended) {
        m_changedRows.clear();
        beginResetModel();
        m_suspended = true;
        m_rows = 0;
        endResetModel();
        return;
    }
    // Resuming reads the list's count afresh, however many rows arrived while suspended.
    beginResetModel();
    m_suspended = false;
    m_rows = m_list.rowCount();
    endResetModel();
}

QModelIndex RecipientListModel::index(int row, int column, const QModelIndex& parent) const
{
    // Out-of-range rows and columns and any child index come back invalid instead of pointing past
    // the list.
    if (parent.isValid() || row < 0 || row >= m_rows || column < 0 || column >= kVisibleColumns)
        return {};
    return createIndex(row, column);
}

int RecipientListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RecipientListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kVisibleColumns;
}

QVariant RecipientListModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    const int column = index.column();
    // isLive checks both counts, so a row the list has already removed but the view still shows
    // yields nothing.
    if (!isLive(row))
        return {};
    const bool detail = m_list.isDetailRow(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The send-flag column shows only its checkbox and picture, never text.
        if (column == kSendFlag)
            return {};
        return m_list.cellText(row, column).toString();
    case Qt::CheckStateRole:
        if (column == kSendFlag && !detail)
            return m_list.isChecked(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (column == kSendFlag && !detail)
            return pictures::ForRow(m_list.picture(row));
        return {};
    case Qt::ToolTipRole:
        // The pictures differ by a small badge only.
        if (column == kSendFlag && !detail)
            return recipients::StatusWords(m_list.rowStatus(row));
        return {};
    default:
        return {};
    }
}

bool RecipientListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    const int column = index.column();
    if (!isLive(row))
        return false;
    bool done = false;
    // Both branches run inside guarded; an unchanged text or any other role leaves done false, so
    // the call returns false.
    guarded("[Dlg_Mail] LB_AddrList_CellAction (event)", [&] {
        if (role == Qt::CheckStateRole && column == kSendFlag && !m_list.isDetailRow(row)) {
            m_list.setChecked(row, value.toInt() == Qt::Checked);
            m_list.LB_AddrList_CellAction(row, kSendFlag);
            done = true;
        } else if (role == Qt::EditRole && column > kSendFlag) {
            const QString text = value.toString();
            // Committing the same text ends the edit without the cell action, so the list runs its
            // checks only for real changes.
            if (text == m_list.cell(row, column)) {
                m_list.Cell_EditEnded();
                return;
            }
            m_list.setCell(row, column, text);
            m_list.LB_AddrList_CellAction(row, column);
            done = true;
        }
    });
    return done;
}

Qt::ItemFlags RecipientListModel::flags(const QModelIndex& index) const
{
    const int row = index.row();
    if (!isLive(row))
        return Qt::NoItemFlags;
    // A flat list: the view's layout of every row skips its look for children.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const int column = index.column();
    // Detail rows allow editing only of the first and last name; their other cells stay read-only.
    if (m_list.isDetailRow(row)) {
        if (column == kFirstName || column == kLastName)
            f |= Qt::ItemIsEditable;
    } else if (column == kSendFlag) {
        f |= Qt::ItemIsUserCheckable;
    } else if (column <= kReserved) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant RecipientListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case kSendFlag: return QStringLiteral("Senden");
    case kFirstName: return QStringLiteral("Vorname");
    case kLastName: return QStringLiteral("Nachname");
    case kAddress: return QStringLiteral("E-Mail Adresse");
    default:
        if (section >= kOptFirst && section <= kOptLast)
            return m_optionalNames[size_t(section - kOptFirst + 1)];
        return {};
    }
}
