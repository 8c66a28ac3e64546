/*
 * Implements the case-insensitive address registry and the row storage of the recipient list. Each
 * row holds its 27 cells as one tab-joined text in a TextArena. A change allocates a new text,
 * gives the old one back with releaseText, and then calls reclaimText, which may move every text
 * to a fresh arena. New rows share one static blank text outside the arena, and releaseText and
 * compaction both skip it. The counters m_checked and m_selected follow the row flags, and the
 * ordinal cache is rebuilt lazily after forgetOrdinals.
 */
#include "RecipientList.h"

#include <QLocale>

#include "platform/HeapReuse.h"
#include "platform/Text.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace recipients {

// ---- AddressRegistry ------------------------------------------------------

namespace {

using KeyBuffer = QVarLengthArray<QChar, 256>;

// The case folding of ASCII text is its lower case.
void foldAscii(QStringView text, QChar* to)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        *to++ = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c);
    }
}

// The registry key of `address`: its case folding. Addresses are nearly
// always ASCII; those are folded into `ascii` without a string of their own.
QStringView foldedKey(QStringView address, KeyBuffer& ascii, QString& other)
{
    // Non-ASCII addresses get full Unicode case folding in `other`. The returned view points into
    // `other` or `ascii`, so it is valid only while the caller's two locals live.
    if (!text::IsAscii(address)) {
        other = address.toString().toCaseFolded();
        return other;
    }
    ascii.resize(address.size());
    foldAscii(address, ascii.data());
    return QStringView(ascii.data(), address.size());
}

} // namespace

bool AddressRegistry::contains(QStringView address) const
{
    KeyBuffer ascii;
    QString other;
    return m_keys.contains(foldedKey(address, ascii, other));
}

void AddressRegistry::insert(QStringView address)
{
    // Inserted with one lookup (a loader inserts every address of the
    // file); a key already there keeps its first copy, and the new one is
    // given back.
    KeyBuffer ascii;
    QString other;
    // The key is copied into the arena before the insert, because the set keeps only a view of it.
    const QStringView key = m_text.store(foldedKey(address, ascii, other));
    const qsizetype before = m_keys.size();
    m_keys.insert(key);
    // An unchanged size means the key was already there; the copy just stored is given back to the
    // arena.
    if (m_keys.size() == before)
        m_text.release(key.size());
}

void AddressRegistry::remove(QStringView address)
{
    KeyBuffer ascii;
    QString other;
    const auto it = m_keys.constFind(foldedKey(address, ascii, other));
    if (it == m_keys.constEnd())
        return;
    // Released before the erase, while the iterator's view still gives the size.
    m_text.release(it->size());
    m_keys.erase(it);
    // Compaction moves every key to a fresh arena; the set is rebuilt from the new views because
    // the old ones would point into freed text.
    m_text.compactWhenWorthIt([this](TextArena& fresh) {
        QSet<QStringView> moved;
        moved.reserve(m_keys.size());
        for (const QStringView key : std::as_const(m_keys))
            moved.insert(fresh.store(key));
        m_keys = std::move(moved);
    });
}

void AddressRegistry::clear()
{
    m_keys.clear();
    m_text.clear();
}

// ---- rows and cells ---------------------------------------------------------

RecipientList::RecipientList(QObject* parent) : QObject(parent) {}

const RecipientList::Row& RecipientList::rowAt(int row) const
{
    // Out-of-range rows throw instead of reading past the vector.
    if (row < 0 || row >= int(m_rows.size()))
        throw std::out_of_range("recipient row out of range");
    return m_rows[size_t(row)];
}

RecipientList::Row& RecipientList::rowAt(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        throw std::out_of_range("recipient row out of range");
    return m_rows[size_t(row)];
}

qint32 RecipientList::startOf(const Row& r, int column)
{
    // A row with wideStart keeps all its offsets there, and the 16-bit array is then ignored.
    return r.wideStart ? r.wideStart[size_t(column)] : qint32(r.start[size_t(column)]);
}

void RecipientList::storeStarts(Row& r, const std::array<qint32, kColumnCount>& starts)
{
    // Every offset is at most the text's length, so a text that fits in
    // 16 bits has offsets that do too.
    if (r.size <= 0xFFFF) {
        // A row whose text shrank back under 64K characters drops its wide offsets.
        r.wideStart.reset();
        for (size_t c = 0; c < starts.size(); ++c)
            r.start[c] = quint16(starts[c]);
        return;
    }
    // Allocated once per row and overwritten on later stores.
    if (!r.wideStart)
        r.wideStart = std::make_unique<qint32[]>(kColumnCount);
    std::copy(starts.begin(), starts.end(), r.wideStart.get());
}

QStringView RecipientList::cellView(const Row& r, int column)
{
    const qint32 begin = startOf(r, column);
    // A cell ends one before the next cell's start, which skips the tab; the last cell ends at the
    // text's end. In the blank row, cell 1 starts at 0 and cell 2 at 1, so cell 1 is empty.
    const qint32 end = column + 1 < kColumnCount ? startOf(r, column + 1) - 1 : r.size;
    return QStringView(r.text + begin, end - begin);
}

namespace {
// The text of a row whose cells are all empty: the 26 tabs between them.
// Rows start as this shared text, outside the arena.
const QString& blankRowText()
{
    // 27 cells (columns 1 to 27) need 26 separating tabs.
    static const QString text(kColumnCount - 2, u'\t');
    return text;
}
} // namespace

void RecipientList::releaseText(const Row& r)
{
    // The shared blank text was never taken from the arena, so releasing it would corrupt the
    // arena's count.
    if (r.text != blankRowText().constData())
        m_text.release(r.size);
}

void RecipientList::replaceText(Row& r, const QChar* text, qint32 size)
{
    releaseText(r);
    r.text = text;
    r.size = size;
}

void RecipientList::reclaimText()
{
    // Moving the texts leaves every view from cellText pointing at old memory, which is why this
    // runs only at the end of a change.
    m_text.compactWhenWorthIt([this](TextArena& fresh) {
        for (Row& r : m_rows)
            if (r.text != blankRowText().constData())
                r.text = fresh.store(QStringView(r.text, r.size)).data();
    });
}

void RecipientList::setRowCells(Row& r, const std::array<QStringView, kColumnCount>& cells)
{
    qsizetype length = kColumnCount - 2; // the separating tabs
    for (int c = 1; c < kColumnCount; ++c)
        length += cells[size_t(c)].size();
    // One pass over raw characters straight into the arena: a loader calls
    // this for every row.
    QChar* const out = m_text.allocate(length);
    std::array<qint32, kColumnCount> starts{};
    qint32 at = 0;
    for (int c = 1; c < kColumnCount; ++c) {
        if (c > 1)
            out[at++] = u'\t';
        // A cell starts right after its tab; cell 1 starts at 0.
        starts[size_t(c)] = at;
        for (const QChar ch : cells[size_t(c)])
            out[at++] = ch.unicode() < 32 ? QChar(u' ') : ch;
    }
    replaceText(r, out, at);
    storeStarts(r, starts);
}

bool RecipientList::isDetailRow(int row) const
{
    return rowAt(row).detail;
}

int RecipientList::recipientCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return !r.detail; }));
}

int RecipientList::recipientOrdinal(int row) const
{
    // The result is unused; the call is there only for its range check.
    rowAt(row); // checks the range
    if (!m_ordinalsKnown) {
        m_ordinals.clear();
        // With no detail row, the cache stays empty and the ordinal is the row itself, which saves
        // a vector for large lists.
        const bool anyDetail = std::any_of(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.detail; });
        if (anyDetail) {
            m_ordinals.reserve(m_rows.size());
            int ordinal = 0;
            for (const Row& r : m_rows)
                m_ordinals.push_back(r.detail ? -1 : ordinal++);
        }
        m_ordinalsKnown = true;
    }
    return m_ordinals.empty() ? row : m_ordinals[size_t(row)];
}

QString RecipientList::cell(int row, int column) const
{
    return cellText(row, column).toString();
}

QStringView RecipientList::cellText(int row, int column) const
{
    if (column < 1 || column >= kColumnCount)
        throw std::out_of_range("recipient column out of range");
    return cellView(rowAt(row), column);
}

void RecipientList::setCell(int row, int column, const QString& text)
{
    if (column < 1 || column >= kColumnCount)
        throw std::out_of_range("recipient column out of range");
    Row& r = rowAt(row);
    // Controls are blanked before comparing, so text that differs only in its control characters
    // from the stored cell changes nothing.
    const QString value = text::BlankControls(text);
    const QStringView old = cellView(r, column);
    if (old == value)
        return;
    std::array<qint32, kColumnCount> starts{};
    // The offsets are widened to 32 bits, because the edited text may outgrow 16-bit offsets.
    for (int c = 1; c < kColumnCount; ++c)
        starts[size_t(c)] = startOf(r, c);
    const qint32 begin = starts[size_t(column)];
    // For example, changing cell 2 from "Muster" (6) to "Mustermann" (10) gives a delta of 4, and
    // cells 3 to 27 start 4 later.
    const qint32 delta = qint32(value.size() - old.size());
    const qint32 size = r.size + delta;
    QChar* const edited = m_text.allocate(size);
    const auto put = [](QChar* to, QStringView part) {
        if (!part.isEmpty()) // an empty part may have no data at all
            std::memcpy(to, part.data(), size_t(part.size()) * sizeof(QChar));
    };
    const QStringView was(r.text, r.size);
    // Three copies: the text before the cell, the new value, and the text after the old cell.
    put(edited, was.first(begin));
    put(edited + begin, value);
    put(edited + begin + value.size(), was.sliced(begin + old.size()));
    // The old text is released only now, because `was` and `old` point into it.
    replaceText(r, edited, size);
    for (int c = column + 1; c < kColumnCount; ++c)
        starts[size_t(c)] += delta;
    storeStarts(r, starts);
    reclaimText();
    Q_EMIT rowChanged(row);
}

void RecipientList::setCells(int row, const std::array<QString, kColumnCount>& cells)
{
    std::array<QStringView, kColumnCount> views;
    for (size_t c = 0; c < views.size(); ++c)
        views[c] = cells[c];
    setCells(row, views);
}

void RecipientList::setCells(int row, const std::array<QStringView, kColumnCount>& cells)
{
    setRowCells(rowAt(row), cells);
    reclaimText();
    Q_EMIT rowChanged(row);
}

bool RecipientList::isChecked(int row) const
{
    return rowAt(row).checked;
}

void RecipientList::setChecked(int row, bool checked)
{
    Row& r = rowAt(row);
    // A detail row has no send flag. An unchanged flag leaves the counter alone, so m_checked
    // never counts a row twice.
    if (r.detail || r.checked == checked)
        return;
    r.checked = checked;
    m_checked += checked ? 1 : -1;
    Q_EMIT rowChanged(row);
}

RowPicture RecipientList::picture(int row) const
{
    return rowAt(row).picture;
}

void RecipientList::setPicture(int row, RowPicture picture)
{
    Row& r = rowAt(row);
    if (r.picture == picture)
        return;
    r.picture = picture;
    Q_EMIT rowChanged(row);
}

void RecipientList::setStatus(int row, const QString& status, RowPicture picture)
{
    setCell(row, kStatus, status);
    setPicture(row, picture);
}

int RecipientList::appendRecipient()
{
    // Every new row starts as the same 26 tabs, shared until a cell is set.
    static const std::array<quint16, kColumnCount> blankStarts = [] {
        std::array<quint16, kColumnCount> starts{};
        // The blank starts match the shared text: cell c starts at c - 1, so cell 3 starts at 2.
        for (int c = 1; c < kColumnCount; ++c)
            starts[size_t(c)] = quint16(c - 1);
        return starts;
    }();
    Row r;
    r.text = blankRowText().constData();
    r.size = qint32(blankRowText().size());
    r.start = blankStarts;
    r.checked = true;
    r.picture = RowPicture::IconRecipient;
    m_rows.push_back(std::move(r));
    forgetOrdinals();
    ++m_checked;
    // Any new row ends the "Nach Leeren" state of ST_UserCount.
    m_emptiedByRemoveAll = false;
    const int row = rowCount() - 1;
    Q_EMIT rowsInserted(row, row);
    return row;
}

void RecipientList::removeRow(int row)
{
    Row& r = rowAt(row);
    int last = row;
    // A recipient row takes its open detail row with it, while removing a detail row only clears
    // its parent's expanded flag.
    if (!r.detail) {
        if (r.checked)
            --m_checked;
        if (r.expanded)
            last = row + 1;
    } else if (row > 0) {
        m_rows[size_t(row) - 1].expanded = false;
    }
    // Both removed rows may be selected, so m_selected drops for each.
    for (int i = row; i <= last; ++i) {
        if (m_rows[size_t(i)].selected)
            --m_selected;
        releaseText(m_rows[size_t(i)]);
    }
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + last + 1);
    forgetOrdinals();
    reclaimText();
    Q_EMIT rowsRemoved(row, last);
}

void RecipientList::reserveRows(int n)
{
    // A capacity that is already large enough leaves the buffer where it is.
    if (n <= 0 || size_t(n) <= m_rows.capacity())
        return;
    m_rows.reserve(size_t(n));
    // Megabytes of rows for a large list, filled one after the other.
    heap::PreferLargePages(m_rows.data(), m_rows.capacity() * sizeof(Row));
}

void RecipientList::clearRows()
{
    // shrink_to_fit gives the row memory back, and clearing the arena drops all texts at once
    // instead of releasing them row by row.
    m_rows.clear();
    m_rows.shrink_to_fit();
    forgetOrdinals();
    m_text.clear();
    m_checked = 0;
    m_selected = 0;
    Q_EMIT listReset();
}

void RecipientList::keepSelectedRecipients()
{
    keepRecipients(true);
}

void RecipientList::removeSelectedRecipients()
{
    keepRecipients(false);
}

void RecipientList::keepRecipients(bool selected)
{
    // Compacted in place: removing rows one by one would move the rest of
    // a large list once for every row removed.
    size_t kept = 0;
    bool parentKept = false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& r = m_rows[i];
        // A detail row shares its parent's fate. With `selected` true, rows R(selected), D,
        // R(unselected) leave R and D.
        const bool keep = r.detail ? parentKept : r.selected == selected;
        if (!r.detail)
            parentKept = keep;
        if (!keep) {
            if (!r.detail && r.checked)
                --m_checked;
            releaseText(r);
            continue;
        }
        // Kept rows lose their selection, which matches m_selected being reset below.
        r.selected = false;
        // Rows are moved only once a gap has opened, so a prefix of kept rows is never touched.
        if (kept != i)
            m_rows[kept] = std::move(r);
        ++kept;
    }
    m_rows.resize(kept);
    forgetOrdinals();
    m_selected = 0;
    reclaimText();
    // The registry is rebuilt because a removed row's address may also be held by a kept row.
    registerAllAddresses();
    Q_EMIT listReset();
}

void RecipientList::registerAllAddresses()
{
    gAddressBase.clear();
    // Detail rows are skipped; their cells hold company and detail text, not addresses.
    for (int row = 0; row < rowCount(); ++row)
        if (!isDetailRow(row))
            gAddressBase.insert(cellText(row, kAddress));
}

bool RecipientList::isExpanded(int row) const
{
    return rowAt(row).expanded;
}

void RecipientList::expand(int row)
{
    Row& parent = rowAt(row);
    if (parent.detail || parent.expanded)
        return;
    std::array<QStringView, kColumnCount> cells{};
    // The views into the parent's text are copied by setRowCells before the insert can move the
    // rows.
    cells[kFirstName] = cellView(parent, kCompany);
    cells[kLastName] = cellView(parent, kDetailText);
    cells[kStatus] = kStatusDetailRow;
    Row detail;
    setRowCells(detail, cells);
    detail.detail = true;
    // Set before the insert, which may move the rows and leave `parent` pointing at freed memory.
    parent.expanded = true;
    m_rows.insert(m_rows.begin() + row + 1, std::move(detail));
    forgetOrdinals();
    Q_EMIT rowsInserted(row + 1, row + 1);
    Q_EMIT rowChanged(row);
}

void RecipientList::collapse(int row)
{
    Row& parent = rowAt(row);
    if (parent.detail || !parent.expanded)
        return;
    parent.expanded = false;
    // The row after an expanded recipient is always its detail row.
    if (m_rows[size_t(row) + 1].selected)
        --m_selected;
    releaseText(m_rows[size_t(row) + 1]);
    m_rows.erase(m_rows.begin() + row + 1);
    forgetOrdinals();
    reclaimText();
    Q_EMIT rowsRemoved(row + 1, row + 1);
    Q_EMIT rowChanged(row);
}

// ---- selection --------------------------------------------------------------

bool RecipientList::isSelected(int row) const
{
    return rowAt(row).selected;
}

void RecipientList::setSelected(int row, bool selected)
{
    Row& r = rowAt(row);
    if (r.selected == selected)
        return;
    r.selected = selected;
    m_selected += selected ? 1 : -1;
    Q_EMIT rowChanged(row);
}

void RecipientList::clearSelection()
{
    // The loop stops as soon as the counter reaches zero, so a small selection near the top ends
    // early.
    for (int i = 0; i < rowCount() && m_selected > 0; ++i)
        setSelected(i, false);
}

int RecipientList::firstSelected() const
{
    // The counter spares a walk over the rows when nothing is selected.
    if (m_selected == 0)
        return -1;
    for (int i = 0; i < rowCount(); ++i)
        if (m_rows[size_t(i)].selected)
            return i;
    return -1;
}

bool RecipientList::hasRecipientSelected() const
{
    if (m_selected == 0)
        return false;
    for (const Row& r : m_rows)
        if (r.selected && !r.detail)
            return true;
    return false;
}

QString RecipientList::ST_UserCount() const
{
    if (m_emptiedByRemoveAll)
        return QStringLiteral("Nach Leeren");
    // An open detail row shows a recipient's company, not another user.
    return QStringLiteral("%1 Benutzer in Liste")
        .arg(text::FormatPattern(recipientCount(), QStringLiteral("###,###,###")));
}

QString RecipientList::ST_UserSelected() const
{
    return text::FormatPattern(m_checked, QStringLiteral("###,###,###")) + QStringLiteral(" ausgewählte(r) Empfänger");
}

RowStatus StatusOf(QStringView status)
{
    // "Sent" and "Failed" are matched through text::Equal, while "*" must match exactly.
    if (text::Equal(status, kStatusSent))
        return RowStatus::Sent;
    if (text::Equal(status, kStatusFailed))
        return RowStatus::Failed;
    if (status == kStatusLocked)
        return RowStatus::Locked;
    return RowStatus::Open;
}

QString StatusWords(RowStatus status)
{
    switch (status) {
    case RowStatus::Sent: return QStringLiteral("Gesendet");
    case RowStatus::Failed: return QStringLiteral("Fehlerhaft");
    case RowStatus::Locked: return QStringLiteral("Wird gesendet");
    case RowStatus::Open: break;
    }
    return QStringLiteral("Nicht gesendet");
}

StatusCounts RecipientList::statusCounts() const
{
    StatusCounts counts;
    for (int row = 0; row < rowCount(); ++row) {
        if (isDetailRow(row))
            continue;
        switch (rowStatus(row)) {
        case RowStatus::Sent: ++counts.sent; break;
        case RowStatus::Failed: ++counts.failed; break;
        // A row being sent counts as open until its run sets a final status.
        case RowStatus::Locked:
        case RowStatus::Open: ++counts.open; break;
        }
    }
    return counts;
}

QString RecipientList::StatusCountsText(const StatusCounts& counts)
{
    // Zero reads "0" here: "· 0 fehlerhaft" is the news after a run.
    const QLocale locale;
    return QStringLiteral("%1 gesendet · %2 fehlerhaft · %3 offen")
        .arg(locale.toString(counts.sent), locale.toString(counts.failed), locale.toString(counts.open));
}

void RecipientList::markChanged()
{
    // "Sichern" is enabled only for a list linked to a file, and the signal is emitted only when
    // it switches on.
    if (!CurrentAddressList.isEmpty() && !Push_UpdateAddrList) {
        Push_UpdateAddrList = true;
        Q_EMIT updateStateChanged();
    }
    // The document hook runs on every change, linked or not.
    if (onDocumentChanged)
        onDocumentChanged();
}

} // namespace recipients
