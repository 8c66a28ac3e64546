#include "Scheduling.h"

#include "platform/Text.h"
#include "recipients/RecipientList.h"

namespace engine {

namespace {
constexpr int kQuarterMinutes[] = {0, 15, 30, 45};
}

QString Dlg_Schedule::MonthName(int index)
{
    static const char* const names[] = {"Januar", "Februar", "März", "April", "Mai", "Juni",
                                        "Juli", "August", "September", "Oktober", "November", "Dezember"};
    return index >= 0 && index < 12 ? QString::fromUtf8(names[index]) : QString();
}

void Dlg_Schedule::Open(const QDateTime& now)
{
    QDateTime proposal = now;
    const int minute = now.time().minute();
    int quarter = minute <= 15 ? 1 : minute <= 30 ? 2 : minute <= 45 ? 3 : 4;
    if (quarter == 4) {
        // "00" of the next hour, rolling over into the next day when needed.
        proposal = proposal.addSecs(3600);
        quarter = 0;
    }
    const QDate date = proposal.date();
    PopupDay = date.day() - 1;
    PopupMonth = date.month() - 1;
    ED_Year = QString::number(date.year());
    PopupHour = proposal.time().hour();
    PopupMinutes = quarter;
}

QDateTime Dlg_Schedule::ScheduleDate() const
{
    const int year = int(text::Val(ED_Year));
    const QDate first(year, qBound(0, PopupMonth, 11) + 1, 1);
    const QDate date = first.addDays(qBound(0, PopupDay, 30));
    const QTime time(qBound(0, PopupHour, 23), kQuarterMinutes[qBound(0, PopupMinutes, 3)]);
    return QDateTime(date.isValid() ? date : QDate(1, 1, 1), time);
}

int SetStart(recipients::RecipientList& list, const QString& findString)
{
    using namespace recipients;
    // Blanks alone would find the first row (its fields are joined by
    // blanks) or a row without an address, and mark everyone before as sent.
    const QString wanted = findString.trimmed();
    if (wanted.isEmpty() || list.rowCount() == 0)
        return -1;
    list.clearSelection();
    // A whole address names one recipient, wherever it stands: it wins over
    // an earlier row that only contains it ("max@firma.de" in
    // "rmax@firma.de"), which would leave the rows between to be sent again.
    int found = -1;
    for (int row = 0; row < list.rowCount() && found < 0; ++row)
        if (!list.isDetailRow(row) && text::Equal(list.cell(row, kAddress), wanted))
            found = row;
    for (int row = 0; row < list.rowCount() && found < 0; ++row) {
        if (list.isDetailRow(row))
            continue;
        QString searched;
        for (int column = 1; column <= 13; ++column)
            searched += list.cell(row, column) + u' ';
        searched += list.cell(row, kStatus + 1);
        if (text::Contains(searched, findString))
            found = row;
    }
    if (found < 0)
        return -1;
    for (int marked = 0; marked <= found; ++marked)
        if (!list.isDetailRow(marked))
            list.setStatus(marked, kStatusSent, RowPicture::IconSent);
    list.setSelected(found, true);
    list.RecipientListSelectedRow = found;
    return found;
}

} // namespace engine
