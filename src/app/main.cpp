// brevora: the desktop application, or a headless command when asked for one.
#include "CommandLine.h"
#include "Application.h"
#include "ShellApplication.h"
#include "StartUp.h"
#include "WidgetUserInteraction.h"
#include "platform/EngineEnvironment.h"
#include "platform/HeapReuse.h"
#include "platform/UserInteraction.h"
#include "storage/Preferences.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

// Called in both the headless and the window path once the application object exists; Qt's
// QSettings and QStandardPaths build their default locations from these names.
void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brevora Mailer"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    QCoreApplication::setApplicationVersion(Preferences::ApplicationVersion());
}

int runHeadless(int argc, char** argv)
{
    // A QCoreApplication needs no display, so commands run where no window system is available.
    QCoreApplication app(argc, argv);
    nameApplication();
    QTextStream out(stdout);
    QTextStream err(stderr);
    app::StartUp();
    // Without a window, a settings problem is written to stderr rather than shown as an alert.
    if (const QString problem = app::SettingsProblem(); !problem.isEmpty())
        err << problem << '\n';
    // mid(1) drops the program name, leaving only the command's own arguments.
    const int code = cli::Run(app.arguments().mid(1), out, err);
    // Runs after the command whatever its exit code, before the process returns.
    app::FinishPasswordMoves(10000);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // Both calls come before any application object or command, so everything later runs under
    // them.
    heap::KeepFreedMemory();
    engine::Environment::KeepLocalTimeZone();
    // Only the window needs a display, so the command line is decided
    // before any GUI object exists.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const cli::Request request = cli::Classify(args);
    // runHeadless gets the raw argc/argv because its QCoreApplication must parse them itself.
    if (request == cli::Request::Command)
        return runHeadless(argc, argv);
    if (request != cli::Request::Window) {
        // Help, version and usage touch no settings or folders.
        QTextStream out(stdout);
        QTextStream err(stderr);
        // No QCoreApplication exists on this path, so the arguments decoded above are used
        // directly.
        return cli::Run(args, out, err);
    }

    ShellApplication app(argc, argv);
    nameApplication();
    app::StartUp();
    // Created before the shell so its StartUp and the settings alert below already go through it;
    // as a local declared first it is destroyed after the shell.
    WidgetUserInteraction user;
    Application shell(Preferences::current());
    shell.StartUp();
    // The settings problem is shown only after the shell has started, as a modal alert over
    // whichever window is active.
    if (const QString problem = app::SettingsProblem(); !problem.isEmpty())
        UserInteraction::current().ask(
            Notice(QStringLiteral("Dlg_AlertSettingsUnread"), QStringLiteral("Warnung"), problem));
    shell.OpenDocuments(app.arguments().mid(1));
    return app.exec();
}
