/*
 * Logs failures of recognised kinds to a per-day error log and lets every other kind propagate.
 * guarded runs a body and, on an exception, gets a kind text that kindOf finds by rethrowing and
 * matching. An empty text rethrows; otherwise a time-stamped line is appended and guarded returns
 * false. Until SetFolder sets a folder, nothing is written.
 */
#include "FailureGuard.h"

#include "EngineEnvironment.h"
#include "FileNames.h"

#include <QDir>
#include <QFile>
#include <any>
#include <typeinfo>
#include <variant>

namespace errorlog {

namespace {
QString& folderRef()
{
    static QString folder;
    return folder;
}

// Kind texts for the failure classes the guard recognises; anything else is
// rethrown by the caller.
QString kindOf(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const NilObjectError&) {
        return QStringLiteral("Nil Object Exception");
    } catch (const std::out_of_range&) {
        return QStringLiteral("Out of Bounds Exception");
    } catch (const TypeMismatchError&) {
        return QStringLiteral("Type Mismatch Exception");
    } catch (const std::bad_any_cast&) {
        // Must stay above the bad_cast handler: bad_any_cast derives from std::bad_cast, so it
        // would otherwise be reported as an illegal cast.
        return QStringLiteral("Type Mismatch Exception");
    } catch (const std::bad_variant_access&) {
        return QStringLiteral("Type Mismatch Exception");
    } catch (const std::bad_cast&) {
        return QStringLiteral("Illegal cast Exception");
    } catch (...) {
        return {};
    }
}
} // namespace

void SetFolder(const QString& folder)
{
    folderRef() = folder;
}

QString Folder()
{
    return folderRef();
}

QString KindOfCurrentException()
{
    return kindOf(std::current_exception());
}

void Log_Exception(const QString& place, const QString& kind)
{
    const QDateTime now = engine::Environment::current().now();
    // The line reads month/day, then the time, place and kind, for example "3/7 14:05:09 Send -
    // Nil Object Exception", and is written with a trailing carriage return.
    const QString line = QString::number(now.date().month()) + u'/' + QString::number(now.date().day())
        + u' ' + now.time().toString(QStringLiteral("hh:mm:ss")) + u' ' + place + QStringLiteral(" - ")
        + kind;
    const QString folder = Folder();
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString path
        = QDir(folder).filePath(QStringLiteral("Error Log ") + files::ShortDateForFileName(now.date()));
    files::UnlockForOwner(path);
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write((line + u'\r').toUtf8());
}

} // namespace errorlog

bool guarded(const char* place, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (...) {
        const QString kind = errorlog::KindOfCurrentException();
        // A bare throw rethrows the original exception object, so unrecognised failures reach
        // outer handlers unchanged.
        if (kind.isEmpty())
            throw;
        errorlog::Log_Exception(QString::fromUtf8(place), kind);
        return false;
    }
}
