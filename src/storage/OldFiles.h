#pragma once
// Carries the files of the old layout over into the support folders, once.
//
// Old settings files lay in the user's configuration folder under longer
// names, and the lists and logs in folders next to the application; all of
// them were 8-bit Mac Roman text. Each item is converted to UTF-8 into its
// new place only when that place is still free, and the old item then goes
// into "Old files", so a later start finds nothing to carry over.

#include <QByteArray>
#include <QString>

namespace storage {

struct SupportFolders;

/// Carries over, in this order: "Brevora Mailer Preferences", "... Accounts"
/// and "... Prefixes" from `oldSettingsFolder` to "Preferences", "Accounts"
/// and "Prefixes" in Folder_Prefs; then the folders "Listen", "Connection
/// Logs" and "Error Logs" from `applicationFolder` into Folder_Lists,
/// Folder_ConnectionLogs and Folder_ErrorLogs. Account passwords go to the
/// SecretStore under SecretStore::AccountKey(name); once it holds them they
/// are blanked in the new accounts file and in the old copy. The old copy
/// of the settings file is kept without its import presets' passwords; the
/// new one keeps them until the settings are read (Preferences::load).
void Prefs_CopyOldFiles(const SupportFolders& folders, const QString& oldSettingsFolder,
                        const QString& applicationFolder);

/// `file` with the password field (the tenth) of every accounts line
/// emptied; line ends and every other byte stay as they were.
QByteArray WithoutAccountPasswords(const QByteArray& file);

} // namespace storage
