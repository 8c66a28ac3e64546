#pragma once
// The error log of unexpected failures and the guard that feeds it.
//
// Every operation of a window, connection, timer or writer runs its body
// through guarded(): the C++ counterparts of the failure kinds (a missing
// object, an index out of range, a type mismatch, an illegal cast) are caught
// there and written as one error-log line with the operation's place text,
// e.g. "[Dlg_Mail] Mail_Send (method)". The operation then simply ends; the
// user sees nothing. A stack overflow cannot be caught in C++.

#include <QString>
#include <functional>
#include <stdexcept>

/// Thrown by checked accessors that find no object where one is required.
class NilObjectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Thrown where a value has the wrong type for the operation.
class TypeMismatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace errorlog {

/// Folder of the error-log files; empty means "not known yet", in which case
/// Log_Exception writes nothing. Set by the application at start-up.
void SetFolder(const QString& folder);
QString Folder();

/// Appends "M/D hh:mm:ss <place> - <kind>" to today's error-log file.
void Log_Exception(const QString& place, const QString& kind);

/// The kind text of an exception in flight ("Nil Object Exception", ...).
QString KindOfCurrentException();

} // namespace errorlog

/// Runs `body`; a failure of one of the kinds is logged under `place` and
/// swallowed. Returns false when the body ended through such a failure.
/// Exceptions of other kinds propagate.
bool guarded(const char* place, const std::function<void()>& body);
