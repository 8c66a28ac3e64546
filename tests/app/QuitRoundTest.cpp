// Quitting asks the open documents in turn and stops at the first that
// stays open.
#include "app/QuitRound.h"

#include <gtest/gtest.h>

namespace {

TEST(QuitRound, AsksInTurnAndStopsAtTheFirstDocumentThatStaysOpen)
{
    QuitRound quit;
    QStringList asked;
    QList<bool> quittingWhileAsked;
    auto document = [&](const QString& name, bool closes) -> QuitRound::CloseRequest {
        return [&, name, closes] {
            asked << name;
            quittingWhileAsked << quit.isQuitting();
            return closes;
        };
    };

    EXPECT_FALSE(quit.closeInTurn({document("A", true), document("B", false), document("C", true)}));
    EXPECT_EQ(asked, (QStringList {"A", "B"})) << "C is not asked once B stays open";
    EXPECT_EQ(quittingWhileAsked, (QList<bool> {true, true})) << "windows closing now close for the quit";
    EXPECT_FALSE(quit.isQuitting());

    // The next quit asks again from the start, and with every document
    // closed the application is quitting for good.
    asked.clear();
    EXPECT_TRUE(quit.closeInTurn({document("A", true), document("C", true)}));
    EXPECT_EQ(asked, (QStringList {"A", "C"}));
    EXPECT_TRUE(quit.isQuitting());

    QuitRound empty;
    EXPECT_TRUE(empty.closeInTurn({})) << "no document open: nothing to ask";
}

TEST(QuitRound, AQuitChosenWhileAQuestionIsOpenIsRefused)
{
    QuitRound quit;
    bool innerClosed = true;
    int innerAsked = 0;
    const QuitRound::CloseRequest inner = [&] {
        ++innerAsked;
        return true;
    };
    // The first document's question runs an event loop, in which the user
    // chooses Quit once more.
    const QuitRound::CloseRequest asking = [&] {
        innerClosed = quit.closeInTurn({inner});
        return false;
    };
    EXPECT_FALSE(quit.closeInTurn({asking}));
    EXPECT_FALSE(innerClosed);
    EXPECT_EQ(innerAsked, 0);
    EXPECT_FALSE(quit.isQuitting());
}

} // namespace
