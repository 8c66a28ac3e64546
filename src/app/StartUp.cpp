/*
 * Prepares the program before any window or command runs. The folders come first, then the logs
 * that write into them, then the preferences, whose path also comes from the folders.
 * FinishPasswordMoves runs a short event loop of its own that quits on whichever comes first: no
 * password moves left, or the deadline.
 */
#include "StartUp.h"

#include "engine/ConnectionLog.h"
#include "engine/SmtpConnection.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/SystemInfo.h"
#include "storage/OldFiles.h"
#include "storage/PasswordMoves.h"
#include "storage/Preferences.h"
#include "storage/SupportFolders.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

namespace app {

void StartUp()
{
    // The folders are created before the logs are pointed at them and before the preferences file
    // inside them is read.
    storage::Prefs_CreateFolders();
    const storage::SupportFolders& folders = storage::SupportFolders::current();
    errorlog::SetFolder(folders.Folder_ErrorLogs);
    ConnectionLog::SetFolder(folders.Folder_ConnectionLogs);
    // The carry-over runs before prefs.load() below.
    storage::Prefs_CopyOldFiles(folders, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                QCoreApplication::applicationDirPath());

    Preferences& prefs = Preferences::current();
    prefs.appVersion = Preferences::ApplicationVersion();
    prefs.mailerVersion = QStringLiteral("BRV ") + prefs.appVersion;
    prefs.FilePath = folders.preferencesFile();
    prefs.load();
    // These are set after load, so they describe this computer whatever the file held.
    prefs.SystemVersion = sysinfo::SystemVersion();
    prefs.ComputerSpeed = sysinfo::ComputerSpeed();
    // Read only after load, so the loaded CA file is the one handed on.
    engine::SmtpConnection::SetTrustedCAFile(prefs.TrustedCAFile);
}

QString SettingsProblem()
{
    const Preferences& prefs = Preferences::current();
    // An empty result means there is nothing to report; callers test for emptiness.
    if (!prefs.fileUnread())
        return {};
    return QStringLiteral("Die Einstellungen „%1“ können nicht gelesen werden. Brevora Mailer verwendet die "
                          "Standardeinstellungen und sichert keine Änderungen daran, damit die Datei erhalten "
                          "bleibt.")
        .arg(prefs.FilePath);
}

void FinishPasswordMoves(int ms)
{
    // With nothing waiting, no event loop is started at all.
    if (storage::PendingPasswordMoves() == 0)
        return;
    const engine::Environment& env = engine::Environment::current();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (storage::PendingPasswordMoves() == 0)
            QCoreApplication::quit();
    });
    // 20 engine ms between checks, and at least 1 ms even when timerInterval scales 20 down to 0.
    poll.start(std::max(1, env.timerInterval(20)));
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::quit(); });
    // Whichever timer fires first quits the loop; both timers live in this frame and stop when it
    // returns.
    deadline.start(env.timerInterval(ms));
    // Blocks until one of the two quit() calls, which is why no other event loop may be running
    // here.
    QCoreApplication::exec();
}

} // namespace app
