#include "UserInteraction.h"

namespace {
UserInteraction*& installed()
{
    static UserInteraction* ui = nullptr;
    return ui;
}
} // namespace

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
