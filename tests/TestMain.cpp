// Shared main of every test executable: a Qt application object, a private
// HOME and XDG folders so no test touches the user's files, and GoogleTest.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>

#if defined(BRV_TEST_SHELL_APP)
#include "ShellApplication.h"
using TestApp = ShellApplication;
#elif defined(BRV_TEST_GUI)
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    TestApp app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
