#pragma once
// Sending later and sending the rest: the schedule dialog's proposal and
// its chosen moment, and the partial-sending search that marks every
// recipient up to the last one reached as sent.
//
// Both are the dialogs' behaviour without a window; the desktop application
// shows them, the document (MailSender) acts on their result.

#include <QDateTime>
#include <QString>

namespace recipients {
class RecipientList;
}

namespace engine {

/// The values of the schedule dialog's controls.
struct Dlg_Schedule {
    int PopupDay = 0;     ///< index: day 1..31
    int PopupMonth = 0;   ///< index: January..December
    QString ED_Year;
    int PopupHour = 0;    ///< index: 00..23
    int PopupMinutes = 0; ///< index of "00", "15", "30", "45"

    /// Proposes the next quarter of an hour after `now` (10:07 gives 10:15,
    /// 10:50 gives 11:00; after 23:45 the first quarter of the next day).
    void Open(const QDateTime& now);
    /// The chosen moment. A day beyond the month's end rolls over into the
    /// next month (31 April is 1 May); a year that is no number gives year 0,
    /// a moment long past.
    QDateTime ScheduleDate() const;

    static QString MonthName(int index);
};

/// Marks every row from the first up to and including the first row whose
/// columns 1 to 13 and 26 (joined by blanks) contain `findString` (letter
/// case ignored) as "Sent", and selects that row. Returns the row, or -1
/// when nothing matched (the caller beeps) or there was nothing to search
/// (no rows, or a search of blanks only).
/// The checked count and the document's changed flag stay as they are.
int SetStart(recipients::RecipientList& list, const QString& findString);

} // namespace engine
