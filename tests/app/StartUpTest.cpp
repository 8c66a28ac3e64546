// Start-up: folders, carry-over and preferences in that order, and the
// record the rest of the application reads afterwards.
#include "app/StartUp.h"
#include "engine/ConnectionLog.h"
#include "platform/FailureGuard.h"
#include "platform/SystemInfo.h"
#include "storage/Preferences.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(StartUp, CarriesOverThenReadsThePreferencesAndWiresTheFolders)
{
    const QDir config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    {
        QDir().mkpath(config.path());
        QFile old(config.filePath(QStringLiteral("Brevora Mailer Preferences")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("Size=\t14\rDefaultList=\tG\x9f" "ste\r"); // Mac Roman ü
    }

    app::StartUp();

    Preferences& prefs = Preferences::current();
    EXPECT_EQ(prefs.FilePath, config.filePath(QStringLiteral("Tarnwick/Brevora/Preferences")));
    EXPECT_EQ(prefs.fontSize, 14);
    EXPECT_EQ(prefs.defaultList, QStringLiteral("Güste"));
    EXPECT_EQ(prefs.appVersion, Preferences::ApplicationVersion());
    EXPECT_EQ(prefs.mailerVersion, QStringLiteral("BRV ") + Preferences::ApplicationVersion());
    EXPECT_EQ(prefs.SystemVersion, sysinfo::SystemVersion());
    EXPECT_EQ(prefs.ComputerSpeed, sysinfo::ComputerSpeed());
    EXPECT_EQ(ConnectionLog::Folder(), documents.filePath(QStringLiteral("Tarnwick/Brevora Mailer/Connection Logs")));
    EXPECT_EQ(errorlog::Folder(), documents.filePath(QStringLiteral("Tarnwick/Brevora Mailer/Error Logs")));
    EXPECT_TRUE(QFileInfo::exists(
        documents.filePath(QStringLiteral("Tarnwick/Brevora Mailer/Old files/Brevora Mailer Preferences"))));

    // What the application changes later reaches the file, and the next start reads it.
    prefs.deliveryNumber = 42;
    ASSERT_TRUE(prefs.save());
    prefs.deliveryNumber = 0;
    app::StartUp();
    EXPECT_EQ(prefs.deliveryNumber, 42);
    EXPECT_EQ(prefs.fontSize, 14);
}

// A settings file that cannot be read is named to the user, and kept.
TEST(StartUp, UnreadableSettingsAreReportedAndKept)
{
    app::StartUp();
    Preferences& prefs = Preferences::current();
    EXPECT_TRUE(app::SettingsProblem().isEmpty());
    const QString file = prefs.FilePath;
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file)); // exists, and no file can be read from it

    app::StartUp();
    EXPECT_EQ(app::SettingsProblem(),
              QStringLiteral("Die Einstellungen „%1“ können nicht gelesen werden. Brevora Mailer verwendet die "
                             "Standardeinstellungen und sichert keine Änderungen daran, damit die Datei erhalten "
                             "bleibt.")
                  .arg(file));
    EXPECT_FALSE(prefs.save());
    EXPECT_TRUE(QFileInfo(file).isDir());
    ASSERT_TRUE(QDir(file).removeRecursively());
}
