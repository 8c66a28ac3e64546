#include "Preferences.h"

std::array<QString, 21> PreferenceSettings::defaultTagNames()
{
    std::array<QString, 21> names;
    for (int i = 1; i <= 20; ++i)
        names[size_t(i)] = QStringLiteral("Opt") + QString::number(i);
    return names;
}

QString PreferenceSettings::defaultSampleText()
{
    return QStringLiteral("Brevora Mailer ist ein funktionsreiches Programm zum Versenden von Serien- und "
                          "Massen-E-Mails für den Macintosh.");
}

QString Preferences::ApplicationVersion()
{
    return QStringLiteral(BREVORA_VERSION);
}

Preferences& Preferences::current()
{
    static Preferences prefs;
    return prefs;
}
