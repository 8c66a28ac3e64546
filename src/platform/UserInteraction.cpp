/*
 * Builds the standard notice alert and picks the UserInteraction in use. Without an installed one,
 * a headless default answers every question with its default button.
 */
#include "UserInteraction.h"

namespace {
UserInteraction*& installed()
{
    static UserInteraction* ui = nullptr;
    return ui;
}
} // namespace

Alert Notice(const QString& objectName, const QString& title, const QString& text)
{
    Alert alert;
    alert.objectName = objectName;
    alert.title = title;
    alert.text = text;
    alert.buttons = {QStringLiteral("OK")};
    alert.beeps = true;
    return alert;
}

UserInteraction& UserInteraction::current()
{
    static UserInteraction headless;
    UserInteraction* ui = installed();
    return ui ? *ui : headless;
}

void UserInteraction::install(UserInteraction* ui)
{
    installed() = ui;
}
