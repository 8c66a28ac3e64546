// brevora: the desktop application, or a headless command when asked for one.
#include "CommandLine.h"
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
    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::SetSupportFolders();
    const QStringList args = app.arguments().mid(1);
    if (cli::IsHeadlessCommand(args))
        return cli::Run(args, out, err);
    // The document window is not built yet; until it is, the binary offers
    // the headless commands only.
    err << "Brevora Mailer " << QCoreApplication::applicationVersion()
        << ": das Dokumentfenster ist noch nicht verfügbar.\n";
    return cli::Run(args, out, err);
}
