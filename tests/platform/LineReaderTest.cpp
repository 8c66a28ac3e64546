/*
 * Checks that LineReader splits a device or an in-memory byte array into lines ended by CR, LF or
 * CR LF, whatever block size it reads in. A final line end must not add an empty line, and the
 * view form of next must give the same lines as the copying form. The helpers wrap the data in a
 * QBuffer, read every line, and check that the reader's position ends at the data's size.
 */
#include "platform/LineReader.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {
QList<QByteArray> readAll(const QByteArray& data, qint64 blockSize)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(&buffer, blockSize);
    QList<QByteArray> lines;
    QByteArray line;
    while (reader.next(line))
        lines << line;
    EXPECT_EQ(reader.position(), data.size());
    return lines;
}
} // namespace

TEST(LineReader, AcceptsCrLfAndCrLfAtAnyBlockSize)
{
    const QByteArray data = "a\rb\nc\r\nd\r\r\ne\n\nlast";
    // After "d", the lone CR ends "d" and the following CR LF ends one empty line, so a CR LF pair
    // counts as a single line end.
    const QList<QByteArray> expected{"a", "b", "c", "d", "", "e", "", "last"};
    // Block size 1 and 6 put CR LF pairs across block boundaries.
    for (qint64 block : {1, 2, 3, 6, 7, 1 << 16})
        EXPECT_EQ(readAll(data, block), expected) << "block " << block;
}

TEST(LineReader, TrailingLineEndGivesNoEmptyLine)
{
    EXPECT_EQ(readAll("x\r", 1), QList<QByteArray>{"x"});
    EXPECT_EQ(readAll("x\r\n", 1), QList<QByteArray>{"x"});
    EXPECT_EQ(readAll("", 4), QList<QByteArray>{});
    // A lone CR still ends one empty line, while empty input gives no line at all.
    EXPECT_EQ(readAll("\r", 4), QList<QByteArray>{""});
}

TEST(LineReader, MemoryBufferAndHugeLine)
{
    LineReader reader(QByteArray("one\rtwo"));
    QByteArray line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(reader.next(line));

    const QByteArray huge(5 * 1000 * 1000, '\t');
    const auto lines = readAll(huge + "\rz", 4096);
    ASSERT_EQ(lines.size(), 2);
    // The first line is 5000000 bytes, far beyond the 4096-byte block, so the reader must keep
    // growing it across many reads.
    EXPECT_EQ(lines[0].size(), huge.size());
}

namespace {
// The lines as views, each copied before the next call.
QList<QByteArray> readAllViews(const QByteArray& data, qint64 blockSize)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(&buffer, blockSize);
    QList<QByteArray> lines;
    QByteArrayView line;
    while (reader.next(line))
        lines << line.toByteArray();
    EXPECT_EQ(reader.position(), data.size());
    return lines;
}
} // namespace

TEST(LineReader, ViewsSplitLikeCopiesWithOneKindOfLineEnd)
{
    for (const char end : {'\r', '\n'}) {
        QByteArray data;
        QList<QByteArray> expected;
        for (int i = 0; i < 300; ++i) {
            // Lengths run from 0 to 16 through i % 17, so every seventeenth line is empty and must
            // still come out as a line of its own.
            const QByteArray line = QByteArray(i % 17, char('a' + i % 26));
            data += line + end;
            expected << line;
        }
        for (qint64 block : {1, 5, 64, 1 << 16}) {
            EXPECT_EQ(readAllViews(data, block), expected) << "block " << block;
            EXPECT_EQ(readAll(data, block), expected) << "block " << block;
        }
    }
}

TEST(LineReader, ViewsAcceptCrLfAcrossBlocks)
{
    const QByteArray data = "a\rb\nc\r\nd\r\r\ne\n\nlast";
    const QList<QByteArray> expected{"a", "b", "c", "d", "", "e", "", "last"};
    for (qint64 block : {1, 2, 3, 6, 7, 1 << 16})
        EXPECT_EQ(readAllViews(data, block), expected) << "block " << block;
    LineReader memory(data);
    QList<QByteArray> lines;
    QByteArrayView line;
    while (memory.next(line))
        lines << line.toByteArray();
    EXPECT_EQ(lines, expected);
}

TEST(LineReader, HugeLinesWithEitherLineEnd)
{
    const QByteArray huge(3 * 1000 * 1000, 'x');
    for (const char* end : {"\r", "\n", "\r\n"}) {
        // The huge line sits between two short ones, so for each kind of line end the reader must
        // find the end of a line that spans hundreds of blocks.
        const auto lines = readAllViews("a" + QByteArray(end) + huge + end + "z", 4096);
        ASSERT_EQ(lines.size(), 3) << end;
        EXPECT_EQ(lines[0], "a");
        EXPECT_EQ(lines[1], huge);
        EXPECT_EQ(lines[2], "z");
    }
}
