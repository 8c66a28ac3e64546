#pragma once
// The document file (".brv"): writer (DocumentFileWriter.cpp) and reader
// (DocumentFileReader.cpp).
//
// A file of lines ending in CR; each line is a key, a tab and a value. Key
// lines carry the settings, section lines ("/body", "/recip", ...) the
// multi-line parts. Version 2 files are UTF-8; version 1 files are in the
// classic 8-bit set, optionally naming the character set of subject and body
// under "ISOEncoding".

#include <QString>
#include <functional>

class MailDocument;
struct Preferences;

namespace storage {

/// File-type table entry of documents.
inline constexpr const char* kDocumentExtension = ".brv";
inline constexpr const char* kDocumentTypeName = "Brevora Mailer document";

/// Outcome of saveDocument.
struct SaveResult {
    bool ok = false;
    bool locked = false;  ///< the file is locked; nothing was written
    int errorNumber = 0;  ///< 100..105 when the file system refused the write
    QString message;      ///< the German text shown to the user on failure
};

/// Progress of a long operation: bytes (or lines) done of total. Returning
/// false cancels the operation.
using Progress = std::function<bool(qint64 done, qint64 total)>;

/// Writes `doc` to doc.filePath atomically (a temporary file in the same
/// folder renamed into place, so a failed write leaves the old file as it
/// was). The password is never written: its line stays empty and the secret
/// goes to the password store. Clears unsavedChanges on success only.
SaveResult saveDocument(MailDocument& doc, const Preferences& prefs, const Progress& progress = {});

/// Outcome of loadDocument.
struct LoadResult {
    bool ok = false;        ///< the file was read (possibly only up to a cancel)
    bool cancelled = false; ///< reading stopped early (cancel key or missing attachment)
    QString message;        ///< German text when the file could not be read
    /// German text when the file was read but looks damaged (its last line
    /// is cut off); the caller shows it before anything is saved or sent.
    QString warning;
};

/// Reads doc.filePath into `doc` (which should be a fresh document). A file
/// that cannot be opened, or that holds no line of a document, is refused
/// with a message and leaves `doc` as it was.
LoadResult loadDocument(MailDocument& doc, const Progress& progress = {});

/// The name the save dialog proposes: the trimmed subject; else the window
/// title up to " | " and " [" unless that is empty or an untitled name;
/// else "ohne Titel".
QString ProposedSaveName(const QString& subject, const QString& windowTitle);

/// The key lines of `doc` as the file holds them (CR line ends).
QByteArray KeyLines(const MailDocument& doc);

/// The text of a save error box for `errorNumber` and the file's folder.
QString SaveErrorMessage(int errorNumber, const QString& folder);

/// `text` decoded from the named legacy character set; unknown names give
/// the bytes as the system's 8-bit set.
QString ISODecode(const QByteArray& text, const QString& charsetName);

/// A ListColumnWidths value brought to the list's 27 columns.
QString NormaliseColumnWidths(const QString& value);

} // namespace storage
