// Tags from the window: the "Tag einfügen" items and PopupTags write into
// the focused text, and Dlg_RenameTags renames the optional tags in the
// texts, the list headings and the menus, refusing built-in names.
#include "WindowFixture.h"
#include "RecipientListView.h"
#include "personalise/ConditionalComposer.h"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Opens one sample document whose subject and body already hold optional tags, so every test
// starts from known texts in an active window.
class TagsTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The lowercase [kundennummer] in the subject shows that renaming matches tag names
        // regardless of case, since the rename test expects [Kunde] there afterwards.
        window = app->createDocument(writeSample(QStringLiteral("Tags.brv"), 25, [](MailDocument& d) {
            d.subject = QStringLiteral("Für [kundennummer]");
            d.body = QStringLiteral("Ihre Nummer: [Kundennummer] in [Ort]");
        }), false);
        ASSERT_NE(window, nullptr);
        // Menu enabling depends on the focused control of the active window, so focusing anything
        // is only meaningful once this window is active.
        ASSERT_TRUE(becomesActive(window));
    }
    // Gives each separator as "--", so a whole menu, or its tail, can be compared as one list of
    // strings.
    QStringList popupTexts()
    {
        QStringList texts;
        for (QAction* a : control<QToolButton>(window, "PopupTags")->menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("--") : a->text());
        return texts;
    }
    void focus(const char* name)
    {
        control(window, name)->setFocus();
        // The focus change must be processed before UpdateMenus reads it; otherwise the menus
        // could still reflect the previously focused control.
        QCoreApplication::processEvents();
        app->UpdateMenus();
    }

    DocumentWindow* window = nullptr;
};

TEST_F(TagsTest, MenuItemsWriteIntoTheFocusedText)
{
    // The sender field takes no personal tags, so name and optional tag items are off there.
    focus("ED_From");
    EXPECT_FALSE(menuItem("TagsFirstName")->isEnabled());
    EXPECT_FALSE(menuItem("TagsOpt1")->isEnabled());
    EXPECT_TRUE(menuItem("TagsDateDay")->isEnabled()) << "the date items stay on";

    focus("ED_Body");
    auto* body = control<QTextEdit>(window, "ED_Body");
    body->moveCursor(QTextCursor::End);
    // Cleared here so the later check proves that inserting tags marks the document changed.
    window->document().unsavedChanges = false;
    ASSERT_TRUE(menuItem("TagsFirstName")->isEnabled());
    menuItem("TagsFirstName")->trigger();
    // The optional tag item shows the document's name for the tag, not its factory name Opt1.
    EXPECT_EQ(menuItem("TagsOpt1")->text(), QStringLiteral("Kundennummer"));
    menuItem("TagsOpt1")->trigger();
    // Each item inserts its tag in brackets at the cursor, one after the other: [Vorname] from
    // TagsFirstName, then [Kundennummer] from TagsOpt1.
    EXPECT_TRUE(window->document().body.endsWith(QStringLiteral("[Ort][Vorname][Kundennummer]")));
    EXPECT_TRUE(window->document().unsavedChanges);

    // PopupTags always writes into the body; an activation gives it the
    // three delivery tags at its end.
    const QStringList items = popupTexts();
    EXPECT_EQ(items.first(), QStringLiteral("Vollständiger Name"));
    // The menu ends with a separator followed by the three delivery tags, four entries in all.
    EXPECT_EQ(items.mid(items.size() - 4), (QStringList{QStringLiteral("--"), QStringLiteral("Versandnummer"),
                                                        QStringLiteral("Empfängernummer"),
                                                        QStringLiteral("Gesamtempfänger")}));
    // Focus and a full selection in the subject make it a likely target, so the following checks
    // show PopupTags ignores them.
    focus("ED_Subject");
    control<QLineEdit>(window, "ED_Subject")->selectAll();
    for (QAction* a : control<QToolButton>(window, "PopupTags")->menu()->actions())
        if (a->text() == u"Ort")
            a->trigger();
    EXPECT_TRUE(window->document().body.endsWith(QStringLiteral("[Kundennummer][Ort]")));
    EXPECT_EQ(window->document().subject, QStringLiteral("Für [kundennummer]")) << "the subject is left alone";
}

TEST_F(TagsTest, RenamingFollowsIntoTextsHeadingsAndMenus)
{
    answerModal(QStringLiteral("Dlg_RenameTags"), [](QWidget* dialog) {
        auto* tags = dialog->findChild<QTreeWidget*>(QStringLiteral("LB_Tags"));
        // The dialog lists 20 optional tags: column 0 holds the factory name and column 1 the
        // editable current name.
        ASSERT_EQ(tags->topLevelItemCount(), 20);
        EXPECT_EQ(tags->topLevelItem(0)->text(0), QStringLiteral("Opt1"));
        EXPECT_EQ(tags->topLevelItem(0)->text(1), QStringLiteral("Kundennummer"));
        tags->topLevelItem(0)->setText(1, QStringLiteral("Kunde"));
        tags->topLevelItem(1)->setText(1, QStringLiteral("Wohnort"));
        // Row 4 is Opt5; a name of only spaces is expected to fall back to the factory name.
        tags->topLevelItem(4)->setText(1, QStringLiteral("  "));
        dialog->findChild<QPushButton*>(QStringLiteral("PB_Ok"))->click();
    });
    menuItem("EditRenameTags")->trigger();
    const MailDocument& doc = window->document();
    // optionalTagNames is indexed from 1, so index 1 is the tag in row 0 of the dialog and index 5
    // the one in row 4.
    EXPECT_EQ(doc.optionalTagNames[1], QStringLiteral("Kunde"));
    EXPECT_EQ(doc.optionalTagNames[5], QStringLiteral("Opt5")) << "a blank name is the factory name";
    EXPECT_EQ(doc.subject, QStringLiteral("Für [Kunde]"));
    EXPECT_EQ(doc.body, QStringLiteral("Ihre Nummer: [Kunde] in [Wohnort]"));
    EXPECT_EQ(control<QLineEdit>(window, "ED_Subject")->text(), QStringLiteral("Für [Kunde]"));
    QAbstractItemModel* model = window->recipientView().model();
    // The heading of the first optional column in the recipient list follows the rename as well.
    EXPECT_EQ(model->headerData(recipients::kOptFirst, Qt::Horizontal), QStringLiteral("Kunde"));
    EXPECT_EQ(menuItem("TagsOpt2")->text(), QStringLiteral("Wohnort"));
    // After a rename the pop-up has no delivery tags until the next activation.
    EXPECT_EQ(popupTexts().last(), QStringLiteral("Opt20"));
    EXPECT_TRUE(popupTexts().contains(QStringLiteral("Kunde")));
}

// Row 2 gets a built-in tag name in different case; the comparison ignores case and the whole
// rename is refused.
TEST_F(TagsTest, ABuiltInNameIsRefusedAndNothingStored)
{
    QString refusal;
    answerModal(QStringLiteral("Dlg_RenameTags"), [&](QWidget* dialog) {
        auto* tags = dialog->findChild<QTreeWidget*>(QStringLiteral("LB_Tags"));
        tags->topLevelItem(0)->setText(1, QStringLiteral("Neu"));
        tags->topLevelItem(2)->setText(1, QStringLiteral("vorname"));
        // The alert opens while the rename dialog is itself modal, so its answer is queued from
        // inside this callback, before the click that opens it.
        answerModal(QStringLiteral("Dlg_AlertSmall"), [&](QWidget* alert) {
            refusal = static_cast<QMessageBox*>(alert)->text();
            alert->findChild<QPushButton*>(QStringLiteral("PB_Ok"))->click();
        });
        dialog->findChild<QPushButton*>(QStringLiteral("PB_Ok"))->click();
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
        // PushButton1 restores factory names, as row 0 going back to Opt1 shows; cancelling
        // afterwards leaves the document untouched.
        dialog->findChild<QPushButton*>(QStringLiteral("PushButton1"))->click();
        EXPECT_EQ(tags->topLevelItem(0)->text(1), QStringLiteral("Opt1"));
        dialog->findChild<QPushButton*>(QStringLiteral("PB_Cancel"))->click();
    });
    menuItem("EditRenameTags")->trigger();
    EXPECT_EQ(refusal, QStringLiteral("Felder \"vorname\" schon vorhanden ist. Wählen Sie bitte ein anderes Namens aus."));
    EXPECT_EQ(window->document().optionalTagNames[1], QStringLiteral("Kundennummer"));
    EXPECT_EQ(window->document().body, QStringLiteral("Ihre Nummer: [Kundennummer] in [Ort]"));
}

// Tab and Backtab move the editor through the tag rows and wrap round at both ends.
TEST_F(TagsTest, TabRunsRoundTheValues)
{
    QList<int> rows;
    QString selected;
    answerModal(QStringLiteral("Dlg_RenameTags"), [&](QWidget* dialog) {
        auto* tags = dialog->findChild<QTreeWidget*>(QStringLiteral("LB_Tags"));
        auto row = [tags] { return tags->indexOfTopLevelItem(tags->currentItem()); };
        // The editor for the first value appears only after the dialog has opened, so the test
        // polls for a focused line edit instead of reading it at once.
        ASSERT_TRUE(waitUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
        selected = static_cast<QLineEdit*>(QApplication::focusWidget())->selectedText();
        rows << row();
        // Backtab from row 0 wraps to the last row, 19; the two Tabs that follow go from 19 to 0
        // and then to 1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        rows << row();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        rows << row();
        dialog->findChild<QPushButton*>(QStringLiteral("PB_Cancel"))->click();
    });
    menuItem("EditRenameTags")->trigger();
    EXPECT_EQ(selected, QStringLiteral("Kundennummer")) << "the first value starts in editing, all selected";
    EXPECT_EQ(rows, (QList<int>{0, 19, 1}));
}

TEST_F(TagsTest, TheConditionalComposerWritesAStatementIntoTheBody)
{
    auto* conditional = control<QPushButton>(window, "PushConditional");
    focus("ED_From");
    // The conditional composer only targets the body, so its button is off while another field has
    // focus.
    EXPECT_FALSE(conditional->isEnabled()) << "only beside the body";
    focus("ED_Body");
    ASSERT_TRUE(conditional->isEnabled());
    control<QTextEdit>(window, "ED_Body")->moveCursor(QTextCursor::End);

    bool highlighted = false;
    answerModal(QStringLiteral("Dlg_Conditional"), [&](QWidget* dialog) {
        auto* message = dialog->findChild<QPlainTextEdit*>(QStringLiteral("ED_Message"));
        auto choose = [dialog](const char* menu, const QString& item) {
            for (QAction* a : dialog->findChild<QToolButton*>(QString::fromLatin1(menu))->menu()->actions())
                if (a->text() == item)
                    a->trigger();
        };
        // Choosing <IF, a tag and a rule builds the head of the statement; the rule leaves the
        // cursor between quotes, which is where the typed value lands.
        choose("BB_CSTags", QStringLiteral("<IF"));
        choose("BB_CSTag", QStringLiteral("Ort"));
        choose("BB_Rule", QStringLiteral("gleich mit"));
        QTest::keyClicks(message, QStringLiteral("Bonn")); // between the quotes
        message->moveCursor(QTextCursor::End);
        QTest::keyClicks(message, QStringLiteral(">Gruss nach Bonn"));
        choose("BB_CSTags", QStringLiteral("</IF>"));
        // Format ranges in the first block's layout mean the highlighter has marked something in
        // the statement.
        highlighted = !message->document()->firstBlock().layout()->formats().isEmpty();
        dialog->findChild<QPushButton*>(QStringLiteral("PB_Ok"))->click();
    });
    conditional->click();
    // In the body the tag appears in double brackets, the operator comes from
    // Conditional_RuleOperator rather than the menu wording, and a space follows </IF>.
    const QString expected = QStringLiteral("<IF [[Ort]] ") + personalise::Conditional_RuleOperator(QStringLiteral("gleich mit"))
        + QStringLiteral(" \"Bonn\">Gruss nach Bonn</IF> ");
    // Printing the body on failure shows where the statement was actually written.
    EXPECT_TRUE(window->document().body.endsWith(QStringLiteral("in [Ort]") + expected))
        << window->document().body.toStdString();
    EXPECT_TRUE(highlighted) << "the keywords are highlighted";
}

} // namespace
