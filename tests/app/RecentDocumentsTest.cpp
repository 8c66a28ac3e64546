// The recent-documents menu: filled by opening and saving, kept in the
// preferences file, at most 15 documents, "Menü löschen", missing files.
#include "WindowFixture.h"
#include "RecentDocumentsMenu.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

namespace {

// Each test's preferences file is "Preferences" under the fixture's path. It is set before the
// base SetUp, so the application reads and writes the recent list there.
class RecentDocumentsTest : public WindowFixture {
protected:
    void SetUp() override
    {
        prefs.FilePath = path(QStringLiteral("Preferences"));
        WindowFixture::SetUp();
    }

    /// The texts of the submenu's visible entries, top to bottom.
    QStringList shown()
    {
        QStringList texts;
        // Hidden actions are skipped and separators appear as "--", so the result reads like the
        // menu a user sees.
        for (QAction* a : app->menus().menu(QStringLiteral("FileMenuRecentDocuments"))->actions())
            if (a->isVisible())
                texts << (a->isSeparator() ? QStringLiteral("--") : a->text());
        return texts;
    }
    /// The list as the preferences file holds it now.
    QStringList saved()
    {
        // A second Preferences loads the same file, so saved() sees what was written to disk, not
        // what the application holds in memory.
        Preferences back;
        back.FilePath = prefs.FilePath;
        back.load();
        return back.RecentDocuments;
    }
    QString emptyFile(const QString& name)
    {
        // The file is created empty and closed when f goes out of scope; the full path is
        // returned, as the recent list stores it.
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }

    // user records each message it is asked and each beep, which the warning test reads.
    ScriptedUser user;
};

TEST_F(RecentDocumentsTest, OpeningAndSavingFillTheMenuUpToFifteen)
{
    const QString first = writeSample(QStringLiteral("Brief.brv"));
    // Opening a document adds it: the menu shows its file name, and the preferences keep its full
    // path.
    ASSERT_NE(app->createDocument(first, false), nullptr);
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Brief.brv"), QStringLiteral("--"), QStringLiteral("Menü löschen")}));
    EXPECT_EQ(saved(), QStringList{first});

    // A saved new document joins the list as the most recent one.
    DocumentWindow* fresh = app->createDocument(QString(), true);
    // The save dialog is answered with "brief.brv" before save() shows it.
    answerModal(QStringLiteral("Dlg_SaveFile"), [this](QWidget* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        files->selectFile(path(QStringLiteral("brief.brv")));
        static_cast<QDialog*>(files)->accept(); // public through the base
    });
    ASSERT_TRUE(fresh->controller().save());
    // Linux names are case-sensitive: "brief.brv" is another document.
    EXPECT_EQ(shown().mid(0, 2), (QStringList{QStringLiteral("Brief.brv"), QStringLiteral("brief.brv")}));

    // Fourteen more documents make sixteen, one over the fifteen kept. The oldest, "Brief.brv",
    // drops off the top, and the newest goes to the bottom.
    for (int i = 1; i <= 14; ++i)
        app->updateRecentItemsMenu(emptyFile(QStringLiteral("d%1.brv").arg(i)));
    // Reopening a listed document leaves the order alone.
    app->updateRecentItemsMenu(path(QStringLiteral("d3.brv")));
    QStringList expected;
    for (int i = 1; i <= 14; ++i)
        expected << QStringLiteral("d%1.brv").arg(i);
    expected.prepend(QStringLiteral("brief.brv")); // "Brief.brv", the oldest, is gone
    expected << QStringLiteral("--") << QStringLiteral("Menü löschen");
    EXPECT_EQ(shown(), expected);
    // RecentItem_Number is the index of the newest entry, 14 with fifteen entries, and
    // "RecentDocumentMenu" carries that newest file.
    EXPECT_EQ(app->RecentItem_Number(), 14);
    EXPECT_EQ(menuItem("RecentDocumentMenu")->text(), QStringLiteral("d14.brv"));
    ASSERT_EQ(saved().size(), 15);
    EXPECT_EQ(saved().first(), path(QStringLiteral("brief.brv")));
    EXPECT_EQ(saved().last(), path(QStringLiteral("d14.brv")));
}

TEST_F(RecentDocumentsTest, MenuLoeschenLeavesADisabledKein)
{
    // Two entries enable both the newest item and "Menü löschen".
    app->updateRecentItemsMenu(emptyFile(QStringLiteral("a.brv")));
    app->updateRecentItemsMenu(emptyFile(QStringLiteral("b.brv")));
    app->UpdateMenus();
    EXPECT_TRUE(menuItem("RecentDocumentMenu")->isEnabled());
    EXPECT_TRUE(menuItem("RecentDocumentsClearMenu")->isEnabled());

    // Clearing leaves one disabled "Kein" entry with no file, sets RecentItem_Number to -1 and
    // empties the list in the preferences file.
    menuItem("RecentDocumentsClearMenu")->trigger();
    app->UpdateMenus();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Kein")});
    EXPECT_FALSE(menuItem("RecentDocumentMenu")->isEnabled());
    EXPECT_EQ(menuItem("RecentDocumentMenu")->data().toString(), QString());
    EXPECT_EQ(app->RecentItem_Number(), -1);
    EXPECT_TRUE(saved().isEmpty());
}

TEST_F(RecentDocumentsTest, ChoosingAnItemOpensItsFileOrWarns)
{
    const QString letter = writeSample(QStringLiteral("Brief.brv"));
    const QString gone = emptyFile(QStringLiteral("weg.brv"));
    // Two entries are added, then the first file is deleted behind the menu's back.
    app->updateRecentItemsMenu(gone);
    app->updateRecentItemsMenu(letter);
    QFile::remove(gone);

    auto* older = app->menus().menu(QStringLiteral("FileMenuRecentDocuments"))
                      ->findChild<QAction*>(QStringLiteral("RecentMenuItem1"));
    ASSERT_NE(older, nullptr);
    // Choosing the missing file shows one warning with a beep, opens no window and changes no
    // entry.
    older->trigger();
    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].title, QStringLiteral("Warnung"));
    EXPECT_EQ(user.asked[0].text, QStringLiteral("Die Datei kann nicht gefunden werden."));
    EXPECT_EQ(user.beeps, 1);
    EXPECT_EQ(app->RecentItem_Number(), 1) << "the menu stays as it is";
    EXPECT_TRUE(app->documentWindows().isEmpty());

    // The newest item opens its file in a new window.
    menuItem("RecentDocumentMenu")->trigger();
    ASSERT_EQ(app->documentWindows().size(), 1);
    EXPECT_EQ(app->documentWindows()[0]->document().filePath, letter);
}

TEST_F(RecentDocumentsTest, StartUpShowsTheSavedListWithoutMissingFiles)
{
    const QString a = emptyFile(QStringLiteral("a.brv"));
    const QString b = emptyFile(QStringLiteral("b.brv"));
    // The saved list holds a missing file and a duplicate of a. Start-up shows a and b once each,
    // in order, and sets RecentItem_Number to 1.
    prefs.RecentDocuments = {a, path(QStringLiteral("fehlt.brv")), b, a};
    app->StartUp();
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("a.brv"), QStringLiteral("b.brv"), QStringLiteral("--"),
                                    QStringLiteral("Menü löschen")}));
    EXPECT_EQ(app->RecentItem_Number(), 1);
}

} // namespace
