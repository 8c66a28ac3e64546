/*
 * Carries settings from an older layout into the current support folders, once per item. The three
 * settings files are read from the old settings folder, re-encoded from the system 8-bit charset
 * to UTF-8, written atomically under their new names, and the originals are moved into the trash
 * folder. Account passwords go to the password store, and both the new file and the trashed copy
 * lose them once the store has accepted them. The three old data folders in the application folder
 * are copied file by file into their new folders, and then the old folder is moved to the trash.
 */
#include "OldFiles.h"

#include "PasswordMoves.h"
#include "Preferences.h"
#include "SupportFolders.h"

#include "platform/FailureGuard.h"
#include "platform/FileNames.h"
#include "platform/Iconv.h"
#include "platform/LineReader.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace storage {

namespace {

const char* const kPlace = "[Main] Prefs_CopyOldFiles (method)";
// Index 9, so a line needs more than nine tab-separated fields before it has a password at all.
constexpr qsizetype kPasswordField = 9; // the tenth field of an accounts line

bool readWhole(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    // A missing or unreadable file gives false, and the caller then skips that item entirely.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

QByteArray toUtf8(const QByteArray& systemText)
{
    return charset::Decode(systemText, charset::kSystem8Bit).toUtf8();
}

bool writeOrLog(const QString& path, const QByteArray& bytes)
{
    QString error;
    // A failed write is logged under kPlace with its path and reason, so the caller can stop
    // before moving the original.
    if (files::WriteAtomically(path, bytes, &error))
        return true;
    errorlog::Log_Exception(QString::fromLatin1(kPlace), path + QStringLiteral(": ") + error);
    return false;
}

// Account name and password of every accounts line that has a password.
QList<QPair<QString, QString>> accountPasswords(const QByteArray& utf8)
{
    QList<QPair<QString, QString>> found;
    LineReader lines(utf8);
    QByteArray line;
    while (lines.next(line)) {
        const QList<QByteArray> fields = line.split('\t');
        // A line with ten or more fields and a non-empty tenth field yields a pair. The key comes
        // from the first field, for example "Work\t…" gives AccountKey("Work").
        if (fields.size() > kPasswordField && !fields[kPasswordField].isEmpty())
            found << qMakePair(SecretStore::AccountKey(QString::fromUtf8(fields[0])),
                               QString::fromUtf8(fields[kPasswordField]));
    }
    return found;
}

void carryOverAccounts(const QString& oldPath, const QString& newPath, const QString& trash)
{
    QByteArray old;
    if (!readWhole(oldPath, old))
        return;
    const QByteArray utf8 = toUtf8(old);
    // The new file is written before the old one moves: if writing fails, the old file stays where
    // it was and nothing goes to the store.
    if (!writeOrLog(newPath, utf8))
        return;
    const QString moved = files::MoveIntoFolder(oldPath, trash);
    // The callback runs once the store has taken the passwords. It rereads both files, so only the
    // password fields change, and it rewrites a file only when blanking changed it. An empty path
    // from a failed move is skipped.
    MovePasswordsToStore(accountPasswords(utf8), QString::fromLatin1(kPlace), [newPath, moved] {
        for (const QString& path : {newPath, moved}) {
            QByteArray bytes;
            if (!path.isEmpty() && readWhole(path, bytes)) {
                const QByteArray blanked = WithoutAccountPasswords(bytes);
                if (blanked != bytes)
                    writeOrLog(path, blanked);
            }
        }
    });
}

// The carried-over file keeps any passwords until the store holds them (the
// settings' own reading sees to that), so the copy kept in "Old files" does
// without them from the start.
void carryOverSettingsFile(const QString& oldPath, const QString& newPath, const QString& trash)
{
    QByteArray old;
    if (!readWhole(oldPath, old) || !writeOrLog(newPath, toUtf8(old)))
        return;
    const QString moved = files::MoveIntoFolder(oldPath, trash);
    // Blanking works on the original bytes, so the trashed copy keeps its old encoding without the
    // preset passwords.
    const QByteArray blanked = Preferences::WithoutImportPresetPasswords(old);
    if (!moved.isEmpty() && blanked != old)
        writeOrLog(moved, blanked);
}

void carryOverFolder(const QString& oldFolder, const QString& newFolder, const QString& trash)
{
    const QDir from(oldFolder);
    for (const QFileInfo& file : from.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = QDir(newFolder).filePath(file.fileName());
        QByteArray bytes;
        // A file whose name already exists in the new folder is left as it is there.
        if (!QFileInfo::exists(target) && readWhole(file.filePath(), bytes))
            writeOrLog(target, toUtf8(bytes));
    }
    files::MoveIntoFolder(oldFolder, trash);
}

} // namespace

QByteArray WithoutAccountPasswords(const QByteArray& file)
{
    // Clears field 9 of each line that has at least ten fields. Shorter lines pass through
    // unchanged.
    return WithLineFieldsChanged(file, [](QList<QByteArray>& fields) {
        if (fields.size() > kPasswordField)
            fields[kPasswordField].clear();
    });
}

void Prefs_CopyOldFiles(const SupportFolders& folders, const QString& oldSettingsFolder,
                        const QString& applicationFolder)
{
    // Without a prefs or trash folder there is nowhere to copy to or move into, so nothing
    // happens.
    if (folders.Folder_Prefs.isEmpty() || folders.Folder_Trash.isEmpty())
        return;
    guarded(kPlace, [&] {
        const QDir oldSettings(oldSettingsFolder);
        const QDir prefs(folders.Folder_Prefs);
        for (const char* item : {"Preferences", "Accounts", "Prefixes"}) {
            const QString name = QString::fromLatin1(item);
            const QString oldPath = oldSettings.filePath(QStringLiteral("Brevora Mailer ") + name);
            const QString newPath = prefs.filePath(name);
            // An existing new file means this item was carried over before, so repeated runs never
            // overwrite it.
            if (oldSettingsFolder.isEmpty() || !QFileInfo(oldPath).isFile() || QFileInfo::exists(newPath))
                continue;
            if (name == u"Accounts")
                carryOverAccounts(oldPath, newPath, folders.Folder_Trash);
            else
                carryOverSettingsFile(oldPath, newPath, folders.Folder_Trash);
        }

        const QDir application(applicationFolder);
        const std::pair<const char*, QString> oldFolders[] = {
            {"Listen", folders.Folder_Lists},
            {"Connection Logs", folders.Folder_ConnectionLogs},
            {"Error Logs", folders.Folder_ErrorLogs},
        };
        for (const auto& [name, newFolder] : oldFolders) {
            const QFileInfo old(application.filePath(QString::fromLatin1(name)));
            // Hidden old folders are skipped, as are those that are not directories.
            if (!applicationFolder.isEmpty() && !newFolder.isEmpty() && old.isDir() && !old.isHidden())
                carryOverFolder(old.filePath(), newFolder, folders.Folder_Trash);
        }
    });
}

} // namespace storage
