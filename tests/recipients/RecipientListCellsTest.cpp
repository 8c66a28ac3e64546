// Cell storage of the recipient list: views, bulk setters and long rows.
#include "recipients/RecipientList.h"

#include <QString>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace recipients;

namespace {
std::array<QString, kColumnCount> numberedCells(const QString& prefix)
{
    std::array<QString, kColumnCount> cells;
    for (int c = 1; c < kColumnCount; ++c)
        cells[size_t(c)] = prefix + QString::number(c);
    return cells;
}

void expectCells(const RecipientList& list, int row, const std::array<QString, kColumnCount>& cells,
                 const char* what)
{
    for (int c = 1; c < kColumnCount; ++c) {
        EXPECT_EQ(list.cell(row, c), cells[size_t(c)]) << what << ", column " << c;
        EXPECT_EQ(list.cellText(row, c), cells[size_t(c)]) << what << ", column " << c;
    }
}
} // namespace

TEST(RecipientListCells, CellTextIsTheCellAndChecksItsRange)
{
    RecipientList list;
    const int row = list.appendRecipient();
    const auto cells = numberedCells(QStringLiteral("c"));
    list.setCells(row, cells);
    expectCells(list, row, cells, "set from strings");
    EXPECT_THROW(list.cellText(row, 0), std::out_of_range);
    EXPECT_THROW(list.cellText(row, kColumnCount), std::out_of_range);
    EXPECT_THROW(list.cellText(row + 1, kFirstName), std::out_of_range);
    EXPECT_THROW(list.cellText(-1, kFirstName), std::out_of_range);
}

TEST(RecipientListCells, SetCellsFromViewsCopiesAndBlanksControls)
{
    RecipientList list;
    const int row = list.appendRecipient();
    QString buffer = QStringLiteral("Anna\tx\x01y|Berg\r\n");
    std::array<QStringView, kColumnCount> views{};
    views[kFirstName] = QStringView(buffer).mid(0, 4);
    views[kAddress] = QStringView(buffer).mid(4, 4);
    views[kLastName] = QStringView(buffer).mid(9);
    list.setCells(row, views);
    buffer.fill(u'#'); // the views need not outlive the call
    EXPECT_EQ(list.cell(row, kFirstName), QStringLiteral("Anna"));
    EXPECT_EQ(list.cell(row, kAddress), QStringLiteral(" x y"));
    EXPECT_EQ(list.cell(row, kLastName), QStringLiteral("Berg  "));
    EXPECT_EQ(list.cell(row, kCompany), QString());
}

TEST(RecipientListCells, RowsLongerThanSixteenBitOffsetsKeepEveryCell)
{
    RecipientList list;
    const int first = list.appendRecipient();
    const int row = list.appendRecipient();
    auto cells = numberedCells(QStringLiteral("v"));
    const auto neighbour = numberedCells(QStringLiteral("n"));
    list.setCells(first, neighbour);

    // Long cells early in the row push the later offsets far past 65535.
    cells[kFirstName] = QString(70000, u'a');
    cells[kOptFirst] = QString(70000, u'b');
    list.setCells(row, cells);
    expectCells(list, row, cells, "long from the start");

    // Shrinking back below the limit, then growing past it by single edits.
    list.setCell(row, kFirstName, QStringLiteral("short"));
    cells[kFirstName] = QStringLiteral("short");
    expectCells(list, row, cells, "one long cell left");
    list.setCell(row, kOptFirst, QStringLiteral("b"));
    cells[kOptFirst] = QStringLiteral("b");
    expectCells(list, row, cells, "short again");
    list.setCell(row, kStatus, QString(65536, u's'));
    cells[kStatus] = QString(65536, u's');
    expectCells(list, row, cells, "grown by an edit");
    list.setCell(row, kAddress, QString(100, u'@'));
    cells[kAddress] = QString(100, u'@');
    expectCells(list, row, cells, "edited while long");

    // A row just at the limit and one just past it.
    for (const int length : {65535 - (kColumnCount - 2), 65536 - (kColumnCount - 2)}) {
        std::array<QString, kColumnCount> edge{};
        edge[kDetailText] = QString(length, u'd');
        edge[kDetailText][length - 1] = u'z';
        list.setCells(row, edge);
        expectCells(list, row, edge, "at the limit");
    }
    expectCells(list, first, neighbour, "neighbour row");

    // Rows move inside the list; the long row's offsets go with it.
    list.setCells(row, cells);
    list.removeRow(first);
    expectCells(list, 0, cells, "after the row before it went");
    list.setCell(0, kCompany, QString(40000, u'c'));
    list.setCell(0, kDetailText, QStringLiteral("detail"));
    list.expand(0);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.cell(1, kFirstName), QString(40000, u'c'));
    EXPECT_EQ(list.cell(1, kLastName), QStringLiteral("detail"));
    EXPECT_EQ(list.cell(1, kStatus), kStatusDetailRow);
}

TEST(RecipientListCells, ReservedRowsAreNotRows)
{
    RecipientList list;
    const int row = list.appendRecipient();
    const auto cells = numberedCells(QStringLiteral("r"));
    list.setCells(row, cells);
    list.reserveRows(1000);
    list.reserveRows(-5);
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.gCheckedRecipients(), 1);
    expectCells(list, row, cells, "after reserving");
    for (int i = 0; i < 1000; ++i)
        list.appendRecipient();
    EXPECT_EQ(list.rowCount(), 1001);
    expectCells(list, row, cells, "after appending");
    EXPECT_EQ(list.cell(1000, kFirstName), QString());
}

TEST(RecipientListCells, RowsReadTheSameAfterEditsReplaceMoreTextThanTheListHolds)
{
    // A send run rewrites every row's status, and a long session edits and
    // removes rows: the text replaced adds up to several times what the list
    // holds, so the list moves its rows' text to fresh storage on the way.
    // Every row, detail rows included, must read as before.
    RecipientList list;
    std::vector<std::array<QString, kColumnCount>> expected;
    for (int i = 0; i < 3000; ++i) {
        auto cells = numberedCells(QStringLiteral("row%1-").arg(i));
        cells[kDetailText] = QString(200, QChar(u'a' + i % 26));
        list.setCells(list.appendRecipient(), cells);
        expected.push_back(cells);
    }
    for (int row = 50; row >= 0; row -= 5) // from the bottom, so the rows above keep their index
        list.expand(row);

    const auto expectAll = [&](const char* what) {
        size_t recipient = 0;
        for (int row = 0; row < list.rowCount(); ++row) {
            if (!list.isDetailRow(row)) {
                ASSERT_LT(recipient, expected.size()) << what;
                expectCells(list, row, expected[recipient++], what);
                continue;
            }
            ASSERT_GT(recipient, 0u) << what;
            EXPECT_EQ(list.cell(row, kFirstName), expected[recipient - 1][kCompany]) << what << ", row " << row;
            EXPECT_EQ(list.cell(row, kLastName), expected[recipient - 1][kDetailText]) << what << ", row " << row;
            EXPECT_EQ(list.status(row), kStatusDetailRow) << what << ", row " << row;
        }
        EXPECT_EQ(recipient, expected.size()) << what;
    };

    for (const QString& status : {kStatusSent, QString(), kStatusFailed, QStringLiteral("Sent")}) {
        for (int row = 0; row < list.rowCount(); ++row)
            if (!list.isDetailRow(row))
                list.setStatus(row, status, RowPicture::IconRecipient);
        for (auto& cells : expected)
            cells[kStatus] = status;
    }
    expectAll("after four status rounds");

    std::vector<int> recipientRows;
    for (int row = 0; row < list.rowCount(); ++row)
        if (!list.isDetailRow(row))
            recipientRows.push_back(row);
    for (size_t i = recipientRows.size(); i-- > 0;) {
        if (i % 3 != 0)
            continue;
        list.removeRow(recipientRows[i]); // takes its detail row along
        expected.erase(expected.begin() + qsizetype(i));
    }
    expectAll("after removing every third recipient");
}

TEST(RecipientListCells, RegistryAnswersThroughManyRemovals)
{
    // Enough keys removed that the registry moves the rest to fresh storage.
    AddressRegistry registry;
    const auto address = [](int i) {
        return (i % 7 == 0 ? QStringLiteral("Ärger.Ölmühle.%1@Example.org") : QStringLiteral("Person.With.A.Long.Name.%1@Example.org"))
            .arg(i);
    };
    constexpr int kKeys = 60000;
    for (int i = 0; i < kKeys; ++i)
        registry.insert(address(i));
    registry.insert(address(5).toUpper()); // the same key in other letters
    EXPECT_EQ(registry.size(), kKeys);
    for (int i = 0; i < kKeys; ++i)
        if (i % 3 != 0)
            registry.remove(address(i).toLower());
    EXPECT_EQ(registry.size(), (kKeys + 2) / 3);
    for (int i = 0; i < kKeys; ++i)
        ASSERT_EQ(registry.contains(address(i).toUpper()), i % 3 == 0) << i;
    registry.clear();
    EXPECT_EQ(registry.size(), 0);
    EXPECT_FALSE(registry.contains(address(0)));
}

// The selection is counted rather than searched; every way a row leaves the
// list must take its selection along.
TEST(RecipientListCells, SelectionFollowsRowsThatLeave)
{
    RecipientList list;
    for (int i = 0; i < 4; ++i)
        list.appendRecipient();
    EXPECT_EQ(list.firstSelected(), -1);
    EXPECT_FALSE(list.hasRecipientSelected());

    list.expand(1); // rows: 0, 1, detail of 1, 2, 3
    list.setSelected(2, true);
    EXPECT_EQ(list.firstSelected(), 2);
    EXPECT_FALSE(list.hasRecipientSelected()) << "a detail row is no recipient";
    list.collapse(1);
    EXPECT_EQ(list.firstSelected(), -1);

    list.setSelected(3, true);
    list.setSelected(0, true);
    list.removeRow(0);
    EXPECT_EQ(list.firstSelected(), 2);
    EXPECT_TRUE(list.hasRecipientSelected());
    list.removeRow(2);
    EXPECT_EQ(list.firstSelected(), -1);
    EXPECT_FALSE(list.hasRecipientSelected());

    list.setSelected(1, true);
    list.clearRows();
    list.appendRecipient();
    EXPECT_EQ(list.firstSelected(), -1);
    list.setSelected(0, true);
    list.clearSelection();
    EXPECT_EQ(list.firstSelected(), -1);
}

// The delivery journal names recipients by this position, which is their
// row once the document is read again without its open detail rows.
TEST(RecipientListCells, RecipientOrdinalsSkipOpenDetailRows)
{
    RecipientList list;
    for (int i = 0; i < 3; ++i)
        list.appendRecipient();
    EXPECT_EQ(list.recipientOrdinal(2), 2);
    list.expand(0); // rows: 0, detail of 0, 1, 2
    EXPECT_EQ(list.recipientOrdinal(1), -1);
    EXPECT_EQ(list.recipientOrdinal(2), 1);
    EXPECT_EQ(list.recipientOrdinal(3), 2);
    list.removeRow(2);
    EXPECT_EQ(list.recipientOrdinal(2), 1);
    list.collapse(0);
    EXPECT_EQ(list.recipientOrdinal(1), 1);
    EXPECT_THROW(list.recipientOrdinal(2), std::out_of_range);
}
