#pragma once
// Settings for runs whose scripted server expects no delivery-report message.
#include "storage/Preferences.h"

inline Preferences withoutReport()
{
    Preferences prefs;
    prefs.Prefs_DeliveryReport = 0;
    return prefs;
}
