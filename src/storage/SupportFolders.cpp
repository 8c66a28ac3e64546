/*
 * Builds the application's folder paths from a configuration base and a documents base, and keeps
 * them in one process-wide record. Prefs_CreateFolders fills that record from the platform's
 * writable locations and then creates each folder. It must run before anything reads a path from
 * current(), because until then every path is empty. Any folder it fails to create is cleared
 * again.
 */
#include "SupportFolders.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QStandardPaths>

namespace storage {

QString SupportFolders::preferencesFile() const
{
    // An empty Folder_Prefs gives an empty result instead of a bare relative "Preferences", so
    // callers can tell there is no file.
    return Folder_Prefs.isEmpty() ? QString() : QDir(Folder_Prefs).filePath(QStringLiteral("Preferences"));
}

SupportFolders SupportFolders::Under(const QString& configFolder, const QString& documentsFolder)
{
    SupportFolders f;
    if (!configFolder.isEmpty())
        f.Folder_Prefs = QDir(configFolder).filePath(QStringLiteral("Tarnwick/Brevora"));
    if (!documentsFolder.isEmpty()) {
        // All five document folders hang off this one base, so an empty documentsFolder leaves all
        // of them empty rather than turning them into relative paths.
        const QDir documents(QDir(documentsFolder).filePath(QStringLiteral("Tarnwick/Brevora Mailer")));
        f.Documents = documents.path();
        f.Folder_Lists = documents.filePath(QStringLiteral("Listen"));
        f.Folder_ConnectionLogs = documents.filePath(QStringLiteral("Connection Logs"));
        f.Folder_ErrorLogs = documents.filePath(QStringLiteral("Error Logs"));
        f.Folder_Trash = documents.filePath(QStringLiteral("Old files"));
    }
    return f;
}

SupportFolders& SupportFolders::current()
{
    // A function-local static, built on the first call with every path empty; Prefs_CreateFolders
    // assigns it later.
    static SupportFolders folders;
    return folders;
}

bool Prefs_CreateFolders()
{
    SupportFolders& f = SupportFolders::current();
    f = SupportFolders::Under(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    bool all = true;
    for (QString* folder : {&f.Folder_Prefs, &f.Documents, &f.Folder_Lists, &f.Folder_ConnectionLogs,
                            &f.Folder_ErrorLogs, &f.Folder_Trash}) {
        // mkpath also succeeds for a folder that already exists, so only an empty path or a folder
        // that cannot be made reaches the clearing below.
        if (!folder->isEmpty() && QDir().mkpath(*folder)) {
            files::UnlockForOwner(*folder);
            continue;
        }
        // The loop goes on after a failure, so one folder that cannot be made does not stop the
        // others.
        folder->clear();
        all = false;
    }
    return all;
}

} // namespace storage
