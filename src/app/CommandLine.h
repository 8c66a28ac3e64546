#pragma once
// The headless commands of the brevora binary.
//
//   brevora --show FILE.brv        settings as key<TAB>value, then counts by status
//   brevora --recipients FILE.brv  one line per recipient
//   brevora --send FILE.brv [--test] [--no-save] [--password-file PATH]
//       runs the document's Send; exit 0 when every eligible recipient was
//       sent (with --test: the test message was accepted), 3 when some are
//       failed or unsent, 2 when the document check failed, 1 on a usage or
//       file error
//
// They share the document core with the window; nothing here needs a display.

#include <QStringList>
#include <QTextStream>

namespace cli {

/// True when `args` (without the program name) asks for a headless command.
bool IsHeadlessCommand(const QStringList& args);

/// Runs a headless command; returns the process exit code.
int Run(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace cli
