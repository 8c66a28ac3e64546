#pragma once
// File-system details that differ from the classic desktop the formats come
// from: locked flags, dates in file names.

#include <QDate>
#include <QLocale>
#include <QString>

namespace files {

/// The locale's short date with "/", "\\", ":" and control characters
/// replaced by "-", so the text names one file and never a sub-folder
/// ("12/3/24" becomes "12-3-24"). The locale is the system's unless a
/// caller names another.
QString ShortDateForFileName(const QDate& date, const QLocale& locale = QLocale::system());

/// `name` with "/", "\\", ":" and control characters replaced by "-".
QString SafeFileName(const QString& name);

/// A file counts as locked when its owner-write permission bit is off. The
/// mode bit is tested rather than access(2) because root passes access()
/// even on a read-only file.
bool IsLocked(const QString& path);

/// Sets the owner-write permission of an existing file; failure is ignored.
void UnlockForOwner(const QString& path);

/// Replaces the file at `path` by `bytes` in one step (written beside it,
/// then renamed over it), so a failed write leaves the old file whole.
/// On failure `error` (optional) receives the system's reason.
bool WriteAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

/// Moves the file or folder `path` into `folder` under its own name, or
/// under "name 2", "name 3", ... when that name is taken there. Works across
/// file systems (copy, then remove). Returns the new path, or "" when the
/// move failed; a failed move leaves the original in place.
QString MoveIntoFolder(const QString& path, const QString& folder);

} // namespace files
