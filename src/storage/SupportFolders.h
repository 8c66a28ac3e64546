#pragma once
// The folders the application keeps its files in (the Folder_ fields).
//
// Settings go under the user's configuration folder ($XDG_CONFIG_HOME,
// else ~/.config), everything the user may want to open under the documents
// folder.

#include <QString>

namespace storage {

struct SupportFolders {
    QString Folder_Prefs;          ///< "Tarnwick/Brevora" in the configuration folder
    QString Documents;             ///< "Tarnwick/Brevora Mailer" in the documents folder
    QString Folder_Lists;          ///< "Listen" in Documents: the list files
    QString Folder_ConnectionLogs; ///< "Connection Logs" in Documents
    QString Folder_ErrorLogs;      ///< "Error Logs" in Documents
    QString Folder_Trash;          ///< "Old files" in Documents: what the carry-over replaced

    /// The preferences file "Preferences" in Folder_Prefs; "" without that folder.
    QString preferencesFile() const;

    /// The folders under the given configuration and documents folders; an
    /// empty base leaves its folders empty.
    static SupportFolders Under(const QString& configFolder, const QString& documentsFolder);

    /// The application's folders, set by Prefs_CreateFolders.
    static SupportFolders& current();
};

/// Sets SupportFolders::current() under the user's configuration and
/// documents folders, creates every folder that is missing and makes each
/// owner-writable. A folder that cannot be created is left empty in the
/// record, so nothing is read from or written to it; returns false then.
bool Prefs_CreateFolders();

} // namespace storage
