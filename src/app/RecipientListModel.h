#pragma once
// recipientList as a Qt item model: a flat table over the document's
// RecipientList, one model row per list row (detail rows included), model
// column n = list column n for the 27 columns the list shows.
//
// The model holds no row data of its own, only the row count the view was
// last told about: the list changes first and reports afterwards, so the
// count keeps the view's notion of the list consistent in between. Edits go
// through the list's own operations (cell action, checkbox click), which
// ask their questions through UserInteraction.
//
// Changed rows are collected and reported once per refresh period
// (ThrottledCall), one dataChanged per run of adjacent rows, not one signal
// per change: a run changes two cells per recipient, and the tree view pays
// for every dataChanged (it looks the row up and repaints its viewport) and
// for every row a range spans.

#include "ThrottledCall.h"
#include "recipients/RecipientList.h"

#include <QAbstractTableModel>
#include <array>
#include <vector>

class RecipientListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    /// Columns the list shows (0..26); column 27 lives only in the detail row.
    static constexpr int kVisibleColumns = 27;

    explicit RecipientListModel(recipients::RecipientList& list, QObject* parent = nullptr);

    /// The headings of columns 4 to 23 ([1..20] used).
    void setOptionalFieldNames(const std::array<QString, 21>& names);
    const std::array<QString, 21>& optionalFieldNames() const { return m_optionalNames; }

    /// While suspended the list's notifications are ignored; resuming resets
    /// the model once. Loading 100,000 rows thus costs one reset instead of
    /// 100,000 insertions.
    void setSuspended(bool suspended);
    bool isSuspended() const { return m_suspended; }

    /// A flat table's index without asking the row and column counts
    /// virtually: the view asks for every row on each layout.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void rowChanged(int row);
    /// Reports the changed rows collected so far.
    void flushChangedRows();

    bool isLive(int row) const { return row >= 0 && row < m_rows && row < m_list.rowCount(); }

    recipients::RecipientList& m_list;
    std::array<QString, 21> m_optionalNames;
    int m_rows = 0;
    bool m_suspended = false;
    std::vector<int> m_changedRows; // not yet reported; unsorted, may repeat
    ThrottledCall m_reportChanges;
};
