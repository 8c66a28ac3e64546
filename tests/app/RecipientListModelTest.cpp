// The list model reports changed rows in batches: one dataChanged per run
// of adjacent rows once the event loop turns, always with indices the view
// still knows.
#include "RecipientListModel.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace recipients;

namespace {

// Twenty rows are filled before each test. The model wraps the list, QAbstractItemModelTester
// stops the test on any inconsistent signal or index, and changed records every dataChanged.
class RecipientListModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 20; ++i)
            list.setCell(list.appendRecipient(), kAddress, QStringLiteral("r%1@example.org").arg(i));
        // Each insertion reported the change before it; the last one waits.
        waitUntil([&] { return changed.size() == 20; });
        // Clearing after the wait leaves only the test's own reports in changed.
        changed.clear();
    }
    /// The (first, last) rows of every dataChanged so far.
    QList<QPair<int, int>> reported() const
    {
        QList<QPair<int, int>> ranges;
        // signal[0] and signal[1] are the top-left and bottom-right indexes of each dataChanged.
        for (const QList<QVariant>& signal : changed)
            ranges << qMakePair(signal[0].toModelIndex().row(), signal[1].toModelIndex().row());
        return ranges;
    }

    RecipientList list;
    RecipientListModel model{list};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
};

TEST_F(RecipientListModelTest, ChangedRowsArriveAsRunsOfAdjacentRows)
{
    // Rows 4, 2, 3, 9 and 3 again sort to 2, 3, 4 and 9, which gives one run from 2 to 4 and one
    // of row 9 alone; the repeated row counts once.
    for (int row : {4, 2, 3, 9, 3})
        list.setStatus(row, kStatusSent, RowPicture::IconSent);
    EXPECT_TRUE(changed.isEmpty()) << "nothing before the event loop turns";
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }));
    EXPECT_EQ(reported(), (QList<QPair<int, int>>{{2, 4}, {9, 9}}));
    // Each range reaches the last visible column.
    EXPECT_EQ(changed[0][1].toModelIndex().column(), RecipientListModel::kVisibleColumns - 1);
    EXPECT_EQ(model.data(model.index(9, 0), Qt::DecorationRole).isNull(), false);
}

TEST_F(RecipientListModelTest, ChangesAreReportedBeforeTheRowsMove)
{
    // Rows 18 and 19 change, and row 19 is removed before the loop turns. The pending report goes
    // out before the removal, still naming row 19, and nothing more is reported later.
    list.setStatus(18, kStatusSent, RowPicture::IconSent);
    list.setStatus(19, kStatusSent, RowPicture::IconSent);
    list.removeRow(19);
    // The change came first, while the view still had 20 rows.
    EXPECT_EQ(reported(), (QList<QPair<int, int>>{{18, 19}}));
    EXPECT_EQ(model.rowCount(), 19);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.size(), 1) << "reported once";
}

TEST_F(RecipientListModelTest, ACommandOverScatteredRowsIsOneRange)
{
    // 120 more rows make 140 in all.
    for (int i = 0; i < 120; ++i)
        list.setCell(list.appendRecipient(), kAddress, QStringLiteral("s%1@example.org").arg(i));
    waitUntil([&] { return changed.size() == 120; });
    changed.clear();
    // Every even row from 0 to 138, 70 rows with gaps between them, is reported as one range from
    // the first changed row to the last, 0 to 138.
    for (int row = 0; row < list.rowCount(); row += 2)
        list.setStatus(row, kStatusSent, RowPicture::IconSent);
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }));
    EXPECT_EQ(reported(), (QList<QPair<int, int>>{{0, list.rowCount() - 2}}));
}

// A tree view lays out all its rows again on every header change, and every
// activation of the window shows the headings again.
TEST_F(RecipientListModelTest, HeadingsAreAnnouncedOnlyWhenTheyChange)
{
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    std::array<QString, 21> names;
    names[1] = QStringLiteral("Kundennummer");
    // Setting the same names twice emits headerDataChanged only once. names[1] becomes the heading
    // of column kOptFirst, and a new name there emits again.
    model.setOptionalFieldNames(names);
    model.setOptionalFieldNames(names);
    EXPECT_EQ(headers.size(), 1);
    EXPECT_EQ(model.headerData(kOptFirst, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Kundennummer"));
    names[1] = QStringLiteral("Ort");
    model.setOptionalFieldNames(names);
    EXPECT_EQ(headers.size(), 2);
    EXPECT_EQ(model.headerData(kOptFirst, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Ort"));
}

} // namespace

TEST(RecipientListModelTips, EachStatusPictureSaysWhatItMeans)
{
    RecipientList list;
    RecipientListModel model{list};
    const struct {
        QString status;
        RowPicture picture;
        QString words;
    } cases[] = {
        {kStatusSent, RowPicture::IconSent, QStringLiteral("Gesendet")},
        {QStringLiteral("failed"), RowPicture::IconStop, QStringLiteral("Fehlerhaft")},
        {kStatusLocked, RowPicture::IconRecipient, QStringLiteral("Wird gesendet")},
        {QString(), RowPicture::IconRecipient, QStringLiteral("Nicht gesendet")},
    };
    // Each case gets one row with its status and picture.
    for (const auto& c : cases)
        list.setStatus(list.appendRecipient(), c.status, c.picture);
    // Expanding row 0 inserts a detail row at model row 1, so from then on case i sits at model
    // row i + 1.
    list.expand(0);
    EXPECT_EQ(model.data(model.index(0, kSendFlag), Qt::ToolTipRole).toString(), cases[0].words);
    EXPECT_FALSE(model.data(model.index(1, kSendFlag), Qt::ToolTipRole).isValid()) << "the detail row has no picture";
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(model.data(model.index(i + 1, kSendFlag), Qt::ToolTipRole).toString(), cases[i].words) << i;
    // Only the send-flag column has a tooltip; the address column has none.
    EXPECT_FALSE(model.data(model.index(0, kAddress), Qt::ToolTipRole).isValid());
}
