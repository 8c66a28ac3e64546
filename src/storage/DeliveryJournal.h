#pragma once
// The delivery journal: every recipient's final status of a run, appended
// beside the document the moment the server confirms it.
//
// A run keeps its statuses in memory until the document is saved. If the
// program dies in between (a crash, a kill, a power cut), the journal still
// holds who was sent, so reopening the document shows exactly the
// recipients the server accepted as "Sent" and a resumed run neither sends
// anyone twice nor skips anyone. Opening a document folds its journal in;
// the next successful save makes the journal redundant and removes it.
//
// File: "<document>.journal" (beside the real file, links resolved). Its
// first line "Document\t<size>\t<last written, ms>" names the document file
// as the journal began with it; a journal whose file is no longer so is
// dropped, not applied. Then UTF-8 lines "<status>\t<row>\t<address>\n",
// <row> counting recipient rows only: the document file holds no detail
// rows, so that is the recipient's row when the document is opened again.
// A line "Reset\t0\t" clears every status read so far, the file's too: a
// run whose statuses differ from the file's starts with it and the
// statuses it starts from. A last line without its line end (cut off by
// the crash) is ignored.

#include <QElapsedTimer>
#include <QFile>
#include <QString>

class MailDocument;
namespace recipients {
class RecipientList;
}

namespace storage {

class DeliveryJournal {
public:
    /// Beside the document's real file: a document reached through a
    /// symbolic link has the journal of the file it links to.
    static QString PathFor(const QString& documentPath);

    /// Opens the journal of `documentPath` for a run, creating it when there
    /// is none. False when it cannot be created or written: the run must not
    /// start without it.
    bool open(const QString& documentPath);
    /// Appends one status. Each line reaches the operating system before
    /// this returns (it survives the process); the disk is synchronised at
    /// most once a second. Returns false when the journal cannot be written.
    bool record(const QString& documentPath, int recipientOrdinal, const QString& address, const QString& status);
    /// Records the statuses of `list` as a run starts from them: a reset
    /// line, then every "Sent" and "Failed" row. Statuses reset, marked or
    /// edited since the last save then come back as the run found them, not
    /// as the file or an earlier run left them. Returns false when the
    /// journal cannot be written.
    bool recordStart(const QString& documentPath, const recipients::RecipientList& list);
    /// Synchronises and closes the journal (the end of a run).
    void close();

    /// Applies the journal of doc.filePath to its list, marks the document
    /// changed when anything was applied, and keeps the journal until the
    /// next save. Returns the number of statuses applied.
    static int Apply(MailDocument& doc);
    /// Removes the journal once the document file holds its statuses. A
    /// journal that a run still has open is started anew by its next record,
    /// so statuses confirmed after a save in the middle of a run are kept.
    static void Remove(const QString& documentPath);

private:
    static QByteArray line(const QString& status, int recipientOrdinal, const QString& address);
    bool append(const QString& documentPath, const QByteArray& lines);

    QFile m_file;
    QString m_documentPath; ///< the document m_file was opened for
    QElapsedTimer m_sinceSync;
    /// Remove's count when m_file was opened.
    quint64 m_removalsWhenOpened = 0;
    static inline quint64 s_removals = 0;
};

} // namespace storage
