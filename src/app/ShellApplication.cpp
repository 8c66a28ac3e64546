/*
 * Sets the application's identity and keeps it alive with no window open; notify runs every event
 * delivery inside guarded, so an exception from any handler is logged instead of ending the
 * program.
 */
#include "ShellApplication.h"

#include "platform/FailureGuard.h"

ShellApplication::ShellApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Brevora Mailer"));
    setOrganizationName(QStringLiteral("Tarnwick"));
    setApplicationVersion(QStringLiteral(BREVORA_VERSION));
    setDesktopFileName(QStringLiteral("brevora"));
    // A document-less application lives on with its menu window.
    setQuitOnLastWindowClosed(false);
}

bool ShellApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    // handled stays false when the delivery threw, so that event counts as not handled.
    guarded("[Main] UnhandledException (event)", [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
