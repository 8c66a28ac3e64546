// brevora: the desktop application, or a headless command when asked for one.
#include "CommandLine.h"
#include "Main.h"
#include "ShellApplication.h"
#include "WidgetUserInteraction.h"
#include "storage/Preferences.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

int runHeadless(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brevora Mailer"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::SetSupportFolders();
    return cli::Run(app.arguments().mid(1), out, err);
}

} // namespace

int main(int argc, char** argv)
{
    // The headless commands need no display, so they decide before any
    // GUI object exists.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (cli::IsHeadlessCommand(args))
        return runHeadless(argc, argv);

    ShellApplication app(argc, argv);
    cli::SetSupportFolders();
    WidgetUserInteraction user;
    Main shell(Preferences::current());
    shell.StartUp();
    shell.OpenDocuments(app.arguments().mid(1));
    return app.exec();
}
