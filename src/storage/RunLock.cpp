#include "RunLock.h"

#include <QFileInfo>

namespace storage {

QString RunLock::PathFor(const QString& documentPath)
{
    // One lock per file, whichever name the window or the command line used.
    const QString canonical = QFileInfo(documentPath).canonicalFilePath();
    return (canonical.isEmpty() ? documentPath : canonical) + QStringLiteral(".lock");
}

bool RunLock::isHeldElsewhere(const QString& documentPath)
{
    QLockFile lock(PathFor(documentPath));
    lock.setStaleLockTime(0); // as acquire() judges it
    return !lock.tryLock(0) && lock.error() == QLockFile::LockFailedError;
}

QString RunLock::busyMessage()
{
    return QStringLiteral("Das Dokument wird bereits gesendet. Es kann erst wieder gesendet oder gesichert werden, "
                          "wenn dieser Versand beendet ist.");
}

RunLock::Outcome RunLock::acquire(const QString& documentPath)
{
    if (m_lock && documentPath == m_documentPath)
        return Outcome::Taken;
    release();
    auto lock = std::make_unique<QLockFile>(PathFor(documentPath));
    // A run lasts as long as it lasts: only a dead owner makes a lock stale,
    // never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return lock->error() == QLockFile::LockFailedError ? Outcome::HeldElsewhere : Outcome::CannotWrite;
    m_lock = std::move(lock);
    m_documentPath = documentPath;
    return Outcome::Taken;
}

void RunLock::release()
{
    m_lock.reset();
    m_documentPath.clear();
}

} // namespace storage
