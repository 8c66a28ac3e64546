#pragma once
// The application object with a private password store and settings, and
// helpers to find controls and answer modal dialogs by object name.
#include "TestSupport.h"
#include "Application.h"
#include "MenuBar.h"
#include "SampleDocument.h"
#include "platform/SecretStore.h"
#include "storage/DocumentFile.h"
#include "storage/Preferences.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SecretStore::install(&secrets);
        prefs.mailDeliveryReport = 0; // the test servers expect no report message
        app = std::make_unique<Application>(prefs);
        app->StartUp();
    }
    void TearDown() override
    {
        app.reset();
        SecretStore::install(nullptr);
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    /// Saves the sample document (changed by `change`) under `name`.
    QString writeSample(const QString& name, quint16 port = 25,
                        const std::function<void(MailDocument&)>& change = {})
    {
        MailDocument doc;
        FillSampleDocument(doc, port);
        if (change)
            change(doc);
        doc.filePath = path(name);
        EXPECT_TRUE(storage::saveDocument(doc, prefs).ok);
        return doc.filePath;
    }

    template <typename T = QWidget>
    static T* control(QWidget* window, const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    /// Chooses entry `index` of `popup` as the user would: the shown entry
    /// changes first, then the pop-up reports the choice.
    static void choose(QComboBox* popup, int index)
    {
        popup->setCurrentIndex(index);
        Q_EMIT popup->activated(index);
    }
    /// The same for the pop-up `name` of `window`.
    static void choose(QWidget* window, const char* name, int index)
    {
        auto* popup = window->findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_NE(popup, nullptr) << name;
        choose(popup, index);
    }

    /// Whether `window` is the active window within the wait of waitUntil().
    static bool isActiveSoon(QWidget* window)
    {
        return waitUntil([window] { return QApplication::activeWindow() == window; });
    }
    /// Activates `window` and waits until the platform has made it active.
    static bool becomesActive(QWidget* window)
    {
        window->activateWindow();
        return isActiveSoon(window);
    }

    QAction* menuItem(const char* name) { return app->menus().action(QString::fromLatin1(name)); }

    /// Whether the small menu window (no document open) is on screen.
    static bool menuWindowShown()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == u"MenuWindow" && top->isVisible())
                return true;
        return false;
    }

    /// Runs `answer` on the next modal dialog named `name` once it is open.
    static void answerModal(const QString& name, std::function<void(QWidget*)> answer)
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, name, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != name)
                return;
            poll->stop();
            poll->deleteLater();
            answer(modal);
        });
        poll->start(0);
    }
    static void clickModal(const QString& name, const char* button)
    {
        answerModal(name, [button](QWidget* modal) {
            modal->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        });
    }

    QTemporaryDir dir;
    MemorySecretStore secrets;
    Preferences prefs;
    std::unique_ptr<Application> app;
};
