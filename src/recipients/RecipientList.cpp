#include "RecipientList.h"

#include "platform/Text.h"

#include <stdexcept>

namespace recipients {

// ---- AddressRegistry ------------------------------------------------------

bool AddressRegistry::contains(const QString& address) const
{
    return m_keys.contains(address.toCaseFolded());
}

void AddressRegistry::insert(const QString& address)
{
    m_keys.insert(address.toCaseFolded());
}

void AddressRegistry::remove(const QString& address)
{
    m_keys.remove(address.toCaseFolded());
}

// ---- rows and cells ---------------------------------------------------------

RecipientList::RecipientList(QObject* parent) : QObject(parent) {}

const RecipientList::Row& RecipientList::rowAt(int row) const
{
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
    return r.wideStart ? r.wideStart[size_t(column)] : qint32(r.start[size_t(column)]);
}

void RecipientList::storeStarts(Row& r, const std::array<qint32, kColumnCount>& starts)
{
    // Every offset is at most the text's length, so a text that fits in
    // 16 bits has offsets that do too.
    if (r.text.size() <= 0xFFFF) {
        r.wideStart.reset();
        for (size_t c = 0; c < starts.size(); ++c)
            r.start[c] = quint16(starts[c]);
        return;
    }
    if (!r.wideStart)
        r.wideStart = std::make_unique<qint32[]>(kColumnCount);
    std::copy(starts.begin(), starts.end(), r.wideStart.get());
}

QStringView RecipientList::cellView(const Row& r, int column)
{
    const qint32 begin = startOf(r, column);
    const qint32 end = column + 1 < kColumnCount ? startOf(r, column + 1) - 1 : qint32(r.text.size());
    return QStringView(r.text).mid(begin, end - begin);
}

void RecipientList::setRowCells(Row& r, const std::array<QStringView, kColumnCount>& cells)
{
    qsizetype length = kColumnCount - 2; // the separating tabs
    for (int c = 1; c < kColumnCount; ++c)
        length += cells[size_t(c)].size();
    // One allocation and one pass over raw characters: a loader calls this
    // for every row, and QString's operator[] checks for sharing per character.
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    std::array<qint32, kColumnCount> starts{};
    qint32 at = 0;
    for (int c = 1; c < kColumnCount; ++c) {
        if (c > 1)
            out[at++] = u'\t';
        starts[size_t(c)] = at;
        for (const QChar ch : cells[size_t(c)])
            out[at++] = ch.unicode() < 32 ? QChar(u' ') : ch;
    }
    r.text = std::move(text);
    storeStarts(r, starts);
}

bool RecipientList::isDetailRow(int row) const
{
    return rowAt(row).detail;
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
    const QString value = text::BlankControls(text);
    const QStringView old = cellView(r, column);
    if (old == value)
        return;
    std::array<qint32, kColumnCount> starts{};
    for (int c = 1; c < kColumnCount; ++c)
        starts[size_t(c)] = startOf(r, c);
    const qint32 begin = starts[size_t(column)];
    const qint32 delta = qint32(value.size() - old.size());
    r.text.replace(begin, old.size(), value);
    for (int c = column + 1; c < kColumnCount; ++c)
        starts[size_t(c)] += delta;
    storeStarts(r, starts);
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
    Q_EMIT rowChanged(row);
}

bool RecipientList::isChecked(int row) const
{
    return rowAt(row).checked;
}

void RecipientList::setChecked(int row, bool checked)
{
    Row& r = rowAt(row);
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
    // Every new row starts as the same 26 tabs: copying a shared blank row
    // costs no allocation until a cell is set.
    static const Row blank = [] {
        Row b;
        setRowCells(b, {});
        return b;
    }();
    Row r;
    r.text = blank.text;
    r.start = blank.start;
    r.checked = true;
    r.picture = RowPicture::IconRecipient;
    m_rows.push_back(std::move(r));
    ++m_checked;
    m_emptiedByRemoveAll = false;
    const int row = rowCount() - 1;
    Q_EMIT rowsInserted(row, row);
    return row;
}

void RecipientList::removeRow(int row)
{
    Row& r = rowAt(row);
    int last = row;
    if (!r.detail) {
        if (r.checked)
            --m_checked;
        if (r.expanded)
            last = row + 1;
    } else if (row > 0) {
        m_rows[size_t(row) - 1].expanded = false;
    }
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + last + 1);
    Q_EMIT rowsRemoved(row, last);
}

void RecipientList::reserveRows(int n)
{
    if (n > 0)
        m_rows.reserve(size_t(n));
}

void RecipientList::clearRows()
{
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_checked = 0;
    Q_EMIT listReset();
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
    cells[kFirstName] = cellView(parent, kCompany);
    cells[kLastName] = cellView(parent, kDetailText);
    cells[kStatus] = kStatusDetailRow;
    Row detail;
    setRowCells(detail, cells);
    detail.detail = true;
    parent.expanded = true;
    m_rows.insert(m_rows.begin() + row + 1, std::move(detail));
    Q_EMIT rowsInserted(row + 1, row + 1);
    Q_EMIT rowChanged(row);
}

void RecipientList::collapse(int row)
{
    Row& parent = rowAt(row);
    if (parent.detail || !parent.expanded)
        return;
    parent.expanded = false;
    m_rows.erase(m_rows.begin() + row + 1);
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
    Q_EMIT rowChanged(row);
}

void RecipientList::clearSelection()
{
    for (int i = 0; i < rowCount(); ++i)
        setSelected(i, false);
}

int RecipientList::firstSelected() const
{
    for (int i = 0; i < rowCount(); ++i)
        if (m_rows[size_t(i)].selected)
            return i;
    return -1;
}

bool RecipientList::hasRecipientSelected() const
{
    for (const Row& r : m_rows)
        if (r.selected && !r.detail)
            return true;
    return false;
}

QString RecipientList::ST_UserCount() const
{
    if (m_emptiedByRemoveAll)
        return QStringLiteral("Nach Leeren");
    return QStringLiteral("%1 Benutzer in Liste").arg(text::FormatPattern(rowCount(), QStringLiteral("###,###,###")));
}

QString RecipientList::ST_UserSelected() const
{
    return text::FormatPattern(m_checked, QStringLiteral("###,###,###")) + QStringLiteral(" ausgewählte(r) Empfänger");
}

void RecipientList::markChanged()
{
    if (!CurrentAddressList.isEmpty())
        Push_UpdateAddrList = true;
    if (onDocumentChanged)
        onDocumentChanged();
}

} // namespace recipients
