#pragma once
// What the list operations share: turns of the event loop in long loops
// (where the cancel keys are noticed) and questions to the user.

#include "platform/UserInteraction.h"

#include <QCoreApplication>
#include <QStringList>

namespace recipients::detail {

// Long loops give the event loop a turn this often; a turn per row would
// cost more than the rows themselves.
inline constexpr int kRowsPerTurn = 100;

/// Lets events run every kRowsPerTurn rows; true when the user asked to
/// cancel by then.
inline bool letEventsRunAndCheckCancel(int rowsDone)
{
    if (rowsDone % kRowsPerTurn != 0)
        return false;
    QCoreApplication::processEvents();
    return UserInteraction::current().cancelRequested;
}

/// Shows the alert `objectName` and returns the index of the button chosen.
inline int ask(const QString& objectName, const QString& text, const QStringList& buttons, bool beeps)
{
    Alert alert;
    alert.objectName = objectName;
    alert.text = text;
    alert.buttons = buttons;
    alert.defaultButton = 0;
    alert.beeps = beeps;
    return UserInteraction::current().ask(alert);
}

} // namespace recipients::detail
