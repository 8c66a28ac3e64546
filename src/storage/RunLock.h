#pragma once
// The run lock: a lock file beside a document while a run sends it, so two
// runs on one document (two overlapping command-line runs, or the window and
// the command line) never mail the same recipients. A lock left by a process
// that has died is broken by the next run.
//
// File: "<document>.lock" beside the real file (links resolved, like the
// delivery journal), in QLockFile's format.

#include <QLockFile>
#include <QString>
#include <memory>

namespace storage {

class RunLock {
public:
    enum class Outcome {
        Taken,         ///< this run holds the lock
        HeldElsewhere, ///< another run holds it
        CannotWrite,   ///< no lock file can be made beside the document
    };

    /// Beside the document's real file.
    static QString PathFor(const QString& documentPath);
    /// Another run, in this process or another, holds the document's lock.
    static bool isHeldElsewhere(const QString& documentPath);
    /// What a refused run and a window opened during another's run show.
    static QString busyMessage();

    /// Takes the lock of `documentPath`, or keeps it when it already holds
    /// it.
    Outcome acquire(const QString& documentPath);
    /// Lets the lock go; nothing when none is held.
    void release();
    bool isHeld() const { return m_lock != nullptr; }

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_documentPath;
};

} // namespace storage
