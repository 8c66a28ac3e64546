#pragma once
// The headless commands of the brevora binary.
//
//   brevora --show FILE.brv        settings as key<TAB>value, then counts by status
//   brevora --recipients FILE.brv  one line per recipient
//
// They share the document core with the window; nothing here needs a display.

#include <QStringList>
#include <QTextStream>

namespace cli {

/// True when `args` (without the program name) asks for a headless command.
bool IsHeadlessCommand(const QStringList& args);

/// Runs a headless command; returns the process exit code (0 success,
/// 1 usage or file error).
int Run(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace cli
