/*
 * Lets the user pick the moment a run starts, using combo boxes for day, month, hour and quarter
 * hour and a line edit for the year. engine::Dlg_Schedule::Open(now) fills in the starting choice.
 * ScheduleDate copies the combo indices and the year text back into a fresh Dlg_Schedule and lets
 * it compute the moment, so the engine sees only indices, never the item texts.
 */
#include "ScheduleDialog.h"

#include "DialogButtons.h"
#include "StatusPictures.h"
#include "WidgetHelpers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Makes a named combo box holding `items`, with `current` chosen.
QComboBox* popup(const char* name, const QStringList& items, int current)
{
    auto* box = named(new QComboBox, name);
    box->addItems(items);
    box->setCurrentIndex(current);
    return box;
}

// Zero-padded to `width` digits: numbers(0, 23, 2) gives "00" to "23", and width 1 leaves "1" to
// "31" unpadded.
QStringList numbers(int from, int to, int width)
{
    QStringList items;
    for (int n = from; n <= to; ++n)
        items << QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
    return items;
}

} // namespace

ScheduleDialog::ScheduleDialog(const QDateTime& now, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Dlg_Schedule"));
    setWindowTitle(QStringLiteral("Verzögerte Zustellung"));

    // The proposal's popup fields are indices into the item lists built below.
    engine::Dlg_Schedule proposal;
    proposal.Open(now);
    QStringList months;
    for (int i = 0; i < 12; ++i)
        months << engine::Dlg_Schedule::MonthName(i);
    m_day = popup("PopupDay", numbers(1, 31, 1), proposal.PopupDay);
    m_month = popup("PopupMonth", months, proposal.PopupMonth);
    m_year = named(new QLineEdit(proposal.ED_Year), "ED_Year");
    // The validator and the four-character limit keep the year to 0–9999; the width fits five zero
    // digits plus 12 pixels.
    m_year->setValidator(new QIntValidator(0, 9999, m_year));
    m_year->setMaxLength(4);
    m_year->setFixedWidth(m_year->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    m_hour = popup("PopupHour", numbers(0, 23, 2), proposal.PopupHour);
    m_minutes = popup("PopupMinutes", {QStringLiteral("00"), QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("45")},
                      proposal.PopupMinutes);

    auto* icon = named(new QLabel, "Canvas2");
    icon->setPixmap(pictures::Application().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);


    auto* moment = new QHBoxLayout;
    moment->addWidget(m_day);
    moment->addWidget(m_month);
    moment->addWidget(m_year);
    moment->addWidget(named(new QLabel(QStringLiteral("@")), "StaticText2"));
    moment->addWidget(m_hour);
    moment->addWidget(named(new QLabel(QStringLiteral(":")), "StaticText1"));
    moment->addWidget(m_minutes);
    const DialogButtons buttons = DialogButtons::Make(this);
    auto* right = new QVBoxLayout;
    right->addLayout(moment);
    right->addStretch(1);
    right->addLayout(buttons.row);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    layout->addLayout(right, 1);
}

QDateTime ScheduleDialog::ScheduleDate() const
{
    engine::Dlg_Schedule chosen;
    // Indices are passed as they stand: the day list starts at 1, so index 0 is day 1, and minutes
    // index 2 is ":30".
    chosen.PopupDay = m_day->currentIndex();
    chosen.PopupMonth = m_month->currentIndex();
    chosen.ED_Year = m_year->text();
    chosen.PopupHour = m_hour->currentIndex();
    chosen.PopupMinutes = m_minutes->currentIndex();
    return chosen.ScheduleDate();
}
