#include "Preferences.h"

std::array<QString, 21> Preferences::defaultTagNames()
{
    std::array<QString, 21> names;
    for (int i = 1; i <= 20; ++i)
        names[size_t(i)] = QStringLiteral("Opt") + QString::number(i);
    return names;
}

Preferences& Preferences::current()
{
    static Preferences prefs;
    return prefs;
}

void Preferences::Prefs_Save() const
{
    // The preferences file itself comes with the support folders.
}
