#pragma once
// Runs a brevora command line in-process and keeps what it printed.
#include "app/CommandLine.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

struct CliOutput {
    int code = 0;
    QString out;
    QString err;
};

inline CliOutput runCli(const QStringList& args)
{
    CliOutput o;
    QTextStream out(&o.out);
    QTextStream err(&o.err);
    o.code = cli::Run(args, out, err);
    out.flush();
    err.flush();
    return o;
}
