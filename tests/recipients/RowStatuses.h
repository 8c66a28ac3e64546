#pragma once
// The statuses of a whole list at once, to compare a run's marks in one go.
#include "recipients/RecipientList.h"

#include <QStringList>

/// The status of each row of `list`, top to bottom ("" for a row without one).
inline QStringList rowStatuses(const recipients::RecipientList& list)
{
    QStringList statuses;
    for (int row = 0; row < list.rowCount(); ++row)
        statuses << list.status(row);
    return statuses;
}
