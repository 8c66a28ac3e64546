// brevora: the desktop application, or a headless command when asked for one.
#include "CommandLine.h"
#include "StartUp.h"
#include "storage/Preferences.h"
#include "platform/HeapReuse.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv)
{
    heap::KeepFreedMemory();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brevora Mailer"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    QCoreApplication::setApplicationVersion(Preferences::ApplicationVersion());
    QTextStream out(stdout);
    QTextStream err(stderr);
    app::StartUp();
    const QStringList args = app.arguments().mid(1);
    int code = 0;
    if (cli::IsHeadlessCommand(args)) {
        code = cli::Run(args, out, err);
    } else {
        // The document window is not built yet; until it is, the binary
        // offers the headless commands only.
        err << "Brevora Mailer " << QCoreApplication::applicationVersion()
            << ": das Dokumentfenster ist noch nicht verfügbar.\n";
        code = cli::Run(args, out, err);
    }
    app::FinishPasswordMoves(10000);
    return code;
}
