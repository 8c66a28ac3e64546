#pragma once
// The one writer of a document's connection log (Log_Connection).
//
// Entries go into the document's log text (logText) and, when the document
// asks for it, into the daily log file shared by every document. The view
// keeps about 500 lines: the entry that brings it to 500 line ends empties
// it. Line ends are counted as entries arrive, so a long run stays linear.
// The daily file stays open between entries, and each entry reaches the
// file before Log_Connection returns, so a crash loses nothing written.

#include <QDate>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>

class MailDocument;

class ConnectionLog {
public:
    explicit ConnectionLog(MailDocument& doc) : m_doc(doc) {}

    /// Writes one entry. `connection` 1..25 is a connection, 0 the document,
    /// -1 writes `text` without the entry prefix (the report text).
    void Log_Connection(const QString& text, int connection);

    /// The entry as it is written: "[03] 3/15 09:45:07 " + text.
    static QString Entry(const QString& text, int connection);

    /// Folder_ConnectionLogs: the folder of the daily files; empty when unknown.
    static void SetFolder(const QString& folder);
    static QString Folder();

    /// The daily file's path for today, or "" without a folder.
    static QString DailyFile();

    /// Called with every entry as written (the command line echoes them).
    std::function<void(const QString& entry)> onEntry;

    /// Lets go of the daily file (at the end of a run); the next entry that
    /// goes to the file opens it again.
    void CloseDailyFile();

private:
    /// The daily file for `today`, open for appending; kept open from entry
    /// to entry and reopened when the day or the folder changes. Null when
    /// it cannot be opened.
    QFile* dailyFile(QDate today);

    MailDocument& m_doc;
    std::unique_ptr<QFile> m_file;
    QDate m_fileDate;
    QString m_fileFolder;
    qsizetype m_knownLength = -1; // logText's length after our last write
    qsizetype m_lineEnds = 0;     // CRs in logText
};
