#pragma once
// Runs a brevora command line in-process and keeps what it printed.
#include "app/CommandLine.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

struct CliOutput {
    int code = 0;
    QString out;
    QString err;
};

/// Writes `secret` and a line end to `path`, readable by its owner only, as
/// --password-file wants it; returns the path.
inline QString writePasswordFile(const QString& path, const QByteArray& secret)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(secret + '\n');
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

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
