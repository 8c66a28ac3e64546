#pragma once
// The headless commands of the brevora binary.
//
//   brevora --show FILE.brv        settings as key<TAB>value, then counts by status
//   brevora --recipients FILE.brv  one line per recipient
//   brevora --send FILE.brv [--test] [--no-save | --forget-sent] [--no-resume]
//                   [--at WHEN] [--password-file PATH]
//       runs the document's Send; --no-save leaves the file as it was while
//       the delivery journal keeps who was sent, --forget-sent also drops
//       the journal after a run that went through; exit 0 when every eligible recipient was
//       sent (with --test: the test message was accepted), 3 when some are
//       failed or unsent, 2 when the document check failed, 1 on a usage or
//       file error
//   brevora --help | --version
//
// Any other option is refused with the usage; plain arguments are documents
// for the window to open. The commands share the document core with the window; nothing here needs a display.

#include <QStringList>
#include <QTextStream>

namespace cli {

/// What a command line asks the program for.
enum class Request {
    Window,        ///< the document window, with any file arguments opened
    Command,       ///< a headless command (--show, --recipients, --send)
    Help,          ///< --help: the usage on stdout
    Version,       ///< --version: the program name and version on stdout
    UnknownOption, ///< an option the program does not know: the usage on stderr
};

/// Decides from `args` (without the program name) what to do, before any
/// application object exists: only the window needs a display.
Request Classify(const QStringList& args);

/// Answers every request but Window: runs a headless command, or prints the
/// help, the version or the usage. Returns the process exit code.
int Run(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace cli
