#pragma once
// Dlg_Schedule ("Verzögerte Zustellung"): the day, month, year, hour and
// quarter hour a run is to start at.
//
// The controls only show an engine::Dlg_Schedule, which proposes the next
// quarter of an hour and turns the choice into a moment. The dialog itself
// schedules nothing: the document's controller does that when it is
// accepted (see DocumentController::askSchedule).

#include "engine/Scheduling.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

class ScheduleDialog : public QDialog {
    Q_OBJECT
public:
    /// Shows the proposal for `now`.
    ScheduleDialog(const QDateTime& now, QWidget* parent);

    /// The moment the controls show now.
    QDateTime ScheduleDate() const;

private:
    QComboBox* m_day;
    QComboBox* m_month;
    QLineEdit* m_year;
    QComboBox* m_hour;
    QComboBox* m_minutes;
};
