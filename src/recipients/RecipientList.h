#pragma once
// The recipient list of a document (the headless model behind recipientList).
//
// A flat list of rows: every recipient row may be followed by one detail row
// while it is expanded, exactly as the list control shows them, so row
// indices mean the same here, in the window and in delivery entries. A row
// keeps its 27 text cells (columns 1 to 27) as one text joined by tabs plus
// the cells' start offsets: cell texts never contain a tab or another
// control character (the setters blank them). The row texts of the whole
// list live in one arena rather than in a string each, which keeps a list of
// 100,000 recipients small and cheap to load.
//
// Operations that belong to the list but act on the document (marking it
// changed, asking the user) go through the document hooks below.

#include "TextArena.h"
#include "platform/UserInteraction.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace recipients {

/// Column numbers of a recipient row.
enum Column : int {
    kSendFlag = 0,
    kFirstName = 1,
    kLastName = 2,
    kAddress = 3,
    kOptFirst = 4, ///< optional field n is column n + 3
    kOptLast = 23,
    kReserved = 24,
    kStatus = 25,
    kCompany = 26,
    kDetailText = 27,
    kColumnCount = 28
};

/// Status texts of column 25.
inline const QString kStatusSent = QStringLiteral("Sent");
inline const QString kStatusFailed = QStringLiteral("Failed");
inline const QString kStatusLocked = QStringLiteral("*");
inline const QString kStatusDetailRow = QStringLiteral("LOCKEDFORDELETION");

/// The row picture.
enum class RowPicture : quint8 { None, IconRecipient, IconSent, IconStop };

/// What the status text of a row says. The file keeps the text; code that
/// decides by a row's status asks this. "Sent" and "Failed" are matched
/// ignoring case, as the files written by hand spell them either way.
enum class RowStatus {
    Open,   ///< empty, or any other text: the next run sends it
    Locked, ///< "*": a run is sending it now
    Sent,
    Failed,
};
RowStatus StatusOf(QStringView status);

/// What a row's status means, in words for its picture's tooltip:
/// "Gesendet", "Fehlerhaft", "Wird gesendet" ("*") or "Nicht gesendet".
QString StatusWords(RowStatus status);

/// gAddressBase: the addresses present in the list, keys compared ignoring
/// case. A dictionary lookup per address, never a scan of the list.
class AddressRegistry {
public:
    bool contains(const QString& address) const { return contains(QStringView(address)); }
    bool contains(QStringView address) const;
    void insert(QStringView address);
    /// Removes the key (every registration of it).
    void remove(QStringView address);
    void clear();
    /// Room for `n` addresses, so a loader does not rehash as it goes.
    void reserve(int n) { m_keys.reserve(n); }
    int size() const { return int(m_keys.size()); }

private:
    // Case-folded keys only, their text in the arena: the registered
    // spelling is never read back, and a string per entry would cost an
    // allocation for each of 100,000 addresses.
    QSet<QStringView> m_keys;
    TextArena m_text;
};

/// How many recipient rows stand at each status.
struct StatusCounts {
    int sent = 0;   ///< "Sent"
    int failed = 0; ///< "Failed"
    int open = 0;   ///< not sent yet ("" or "*")
    /// Rows whose status the next run would change or whose mark protects
    /// against mailing them twice.
    int marked() const { return sent + failed; }
    /// Every recipient row.
    int total() const { return sent + failed + open; }
};

class RecipientList : public QObject {
    Q_OBJECT
public:
    explicit RecipientList(QObject* parent = nullptr);

    // ---- rows and cells -------------------------------------------------
    int rowCount() const { return int(m_rows.size()); }
    /// The rows that are recipients, detail rows left out.
    int recipientCount() const;
    bool isDetailRow(int row) const;
    /// The position of recipient row `row` among the recipient rows, which
    /// is its row once detail rows are gone (as in the document file).
    int recipientOrdinal(int row) const;
    /// Text of column 1..27; column 0 has no text. Throws std::out_of_range
    /// for a row or column outside the list.
    QString cell(int row, int column) const;
    /// The same text without a copy; valid until the list is next changed
    /// (a change to one row may move the texts of all). Same range checks
    /// as cell().
    QStringView cellText(int row, int column) const;
    /// Sets a text cell (1..27); TAB, CR, LF and other control characters
    /// become blanks. The address column is stored as given: callers store
    /// the cleaned address.
    void setCell(int row, int column, const QString& text);
    /// All 28 cells of a recipient at once (index = column; [0] ignored),
    /// without per-cell notifications; for loaders and imports.
    void setCells(int row, const std::array<QString, kColumnCount>& cells);
    /// The same from views, which need not outlive the call: a loader can
    /// point them into the line it read.
    void setCells(int row, const std::array<QStringView, kColumnCount>& cells);

    bool isChecked(int row) const;
    /// Sets the send flag, keeping gCheckedRecipients in step (a detail row
    /// has no flag and is left alone).
    void setChecked(int row, bool checked);

    QString status(int row) const { return cell(row, kStatus); }
    RowStatus rowStatus(int row) const { return StatusOf(cellText(row, kStatus)); }
    RowPicture picture(int row) const;
    void setPicture(int row, RowPicture picture);
    /// Column 25 and the picture together.
    void setStatus(int row, const QString& status, RowPicture picture);

    /// Appends a recipient row: send flag set, status "", IconRecipient.
    int appendRecipient();
    /// Removes a row; a recipient row takes its detail row with it.
    void removeRow(int row);
    /// Removes every row (registry and counters are the caller's business).
    void clearRows();
    /// Keeps the selected recipient rows (with their detail rows, statuses
    /// and flags) and removes the rest in one pass; the selection is
    /// cleared and gAddressBase holds the kept addresses. Announced as a
    /// reset of the list.
    void keepSelectedRecipients();
    /// The same for the rows not selected: the selected recipient rows go.
    void removeSelectedRecipients();
    /// gAddressBase := the addresses of all recipient rows.
    void registerAllAddresses();
    /// Room for `n` rows in all, so that appending them does not move the
    /// rows already there.
    void reserveRows(int n);
    /// Room for `units` more characters of cell text in one block, for a
    /// loader that knows roughly how much text is coming.
    void reserveText(qsizetype units) { m_text.reserve(units); }

    bool isExpanded(int row) const;
    /// Inserts the detail row under a recipient row (company and second
    /// detail text, status "LOCKEDFORDELETION").
    void expand(int row);
    void collapse(int row);

    // ---- selection ---------------------------------------------------------
    bool isSelected(int row) const;
    void setSelected(int row, bool selected);
    void clearSelection();
    /// First selected row, or -1.
    int firstSelected() const;
    /// Selected rows, detail rows included.
    int selectedRowCount() const { return m_selected; }
    bool hasRecipientSelected() const;

    // ---- document-level bookkeeping of the list ---------------------------
    AddressRegistry gAddressBase;
    /// Number of recipient rows whose send flag is set.
    int gCheckedRecipients() const { return m_checked; }

    /// ST_UserCount: "%1 Benutzer in Liste", or "Nach Leeren" after the list
    /// was emptied by remove-all.
    QString ST_UserCount() const;
    /// ST_UserSelected: "<n> ausgewählte(r) Empfänger".
    QString ST_UserSelected() const;
    /// The recipient rows by status (a walk over the list).
    StatusCounts statusCounts() const;
    /// The counts by status: "n gesendet · k fehlerhaft · r offen".
    static QString StatusCountsText(const StatusCounts& counts);

    // ---- the document's list operations --------------------------------
    // State of the document that these operations read and write.
    bool DisplayNoListSelectedAlert = true; ///< the unlinked-list warning is still to come
    QString CurrentAddressList;             ///< linked list file, empty when none
    int CurrentListRow = -1;                ///< Popup_Mailists entry of the linked list, -1 for none
    bool Push_UpdateAddrList = false;       ///< the list's "Sichern" button is enabled
    QString SelectedAddress;                ///< address of the row whose editing began last
    bool AddrListCellFocused = false;
    int RecipientListSelectedRow = -1;
    int RecipientListSelectedColumn = -1;
    int askOnDuplicateAddress = 1;      ///< the application setting, copied in by the document
    /// Called whenever an operation marks the document changed.
    std::function<void()> onDocumentChanged;
    /// Told the address typed into a cell that was refused for its form
    /// (the cell gets its old address back); unset, a beep says it.
    std::function<void(const QString& address)> onAddressRefused;

    /// Adds an empty recipient row (after the unlinked-list warning) and asks
    /// the view to edit its first name.
    void Recipient_Add();
    /// Removes the selected recipient rows after confirmation.
    void Recipient_Remove();
    /// Empties the list and unlinks it from its list file (no pop-up entry
    /// stays chosen).
    void Recipient_RemoveAll();
    /// True if `address` is registered; otherwise registers it, false.
    bool Recipient_isDuplicate(const QString& address);
    /// `address` passes isValidAddress.
    bool Recipient_isValid(const QString& address) const;
    /// Whether a recipient row other than `row` holds `address` (letter
    /// case ignored). A scan: for single edits, not for loops over rows.
    bool holdsAddressElsewhere(const QString& address, int row) const { return rowHolding(address, row) >= 0; }
    /// The first recipient row other than `row` that holds `address`, or -1.
    int rowHolding(const QString& address, int row) const;
    /// Applies a checkbox click on (row, column) with the new state to all
    /// selected rows.
    void List_CheckEntries(int row, int column, bool state);
    /// Sets the selected recipient rows to "Sent" or back to not sent.
    void Recipient_MarkAsSent(bool sent);
    /// Selects the rows with status sent (1), unsent (0) or failed (-1);
    /// returns how many were selected.
    int Recipient_Select(int mode);
    /// Sets every recipient row back to not sent.
    void resetStatuses();

    /// True while a long operation over the rows lets the event loop run
    /// (reading a list file, selecting or resetting by status): the list's
    /// owner must not go away under it, nor start a second such operation.
    bool isBusy() const { return m_busyDepth > 0; }
    /// Beeps and answers true while isBusy(): a command run in one of the
    /// operation's event-loop turns would act on rows read or changed only
    /// in part.
    bool refusedWhileBusy() const;
    /// Held by a long operation over `list` for its whole length.
    class BusyScope {
    public:
        explicit BusyScope(const RecipientList& list) : m_list(list) { ++m_list.m_busyDepth; }
        ~BusyScope() { --m_list.m_busyDepth; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        const RecipientList& m_list;
    };
    /// Cell editing began on `row`.
    void Cell_EditBegan(int row);
    /// Cell editing ended without a change.
    void Cell_EditEnded();
    /// A cell edit was committed or a checkbox clicked on (row, column).
    void LB_AddrList_CellAction(int row, int column);

Q_SIGNALS:
    /// The view should start editing (row, column).
    void editCellRequested(int row, int column);
    /// Rows [first, last] were inserted or removed, or the list was reset.
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void listReset();
    /// A cell, the flag, the picture or the selection of a row changed.
    void rowChanged(int row);
    /// An operation of the list set Push_UpdateAddrList, or unlinked the
    /// list (Recipient_RemoveAll).
    void updateStateChanged();

protected:
    bool m_emptiedByRemoveAll = false;

private:
    mutable int m_busyDepth = 0;

private:
    void markChanged();
    /// " (Zeile n: Vorname Nachname)" for recipient row `row` in the
    /// duplicate question; empty for -1.
    QString holderText(int row) const;

    struct Row {
        // Cells 1..27 joined by '\t': in m_text, or the shared blank row.
        const QChar* text = nullptr;
        qint32 size = 0;
        // start[c] = offset of cell c (1..27). Offsets fit in 16 bits for
        // any ordinary row, which keeps a row of a large list small; a row
        // whose text is longer keeps them in `wideStart` instead.
        std::array<quint16, kColumnCount> start{};
        std::unique_ptr<qint32[]> wideStart;
        bool checked = false;
        bool detail = false;
        bool expanded = false;
        bool selected = false;
        RowPicture picture = RowPicture::None;
    };
    const Row& rowAt(int row) const;
    Row& rowAt(int row);
    void setRowCells(Row& r, const std::array<QStringView, kColumnCount>& cells);
    /// Points `r` at its new text and gives the old one back to the arena.
    void replaceText(Row& r, const QChar* text, qint32 size);
    void releaseText(const Row& r);
    /// Moves the rows' texts to a fresh arena once most of it is released.
    /// Called only when every row is in m_rows and no caller holds a view.
    void reclaimText();
    static QStringView cellView(const Row& r, int column);
    static qint32 startOf(const Row& r, int column);
    static void storeStarts(Row& r, const std::array<qint32, kColumnCount>& starts);

    std::vector<Row> m_rows;
    TextArena m_text;
    int m_checked = 0;
    // Nothing is selected after most reads and runs; the count spares the
    // menus and the view a walk over every row to find that out.
    int m_selected = 0;
    /// recipientOrdinal's answers, made on demand and dropped when rows come
    /// or go; empty while no detail row is open (the ordinal is the row).
    mutable std::vector<int> m_ordinals;
    mutable bool m_ordinalsKnown = false;
    void forgetOrdinals() { m_ordinalsKnown = false; }
    /// Keeps the recipient rows whose selection is `selected` (see
    /// keepSelectedRecipients).
    void keepRecipients(bool selected);
};

} // namespace recipients
