// Reading SMTP replies out of received bytes, without a socket.
#include "engine/ErrorTexts.h"
#include "engine/SmtpReply.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

using Framing = SmtpReply::Framing;

// A line as the table writes it: its text, and its code when it ends a reply.
struct Line {
    // The line without its CR LF or bare LF ending, as the cases show, for example "220 ready" for
    // "220 ready\r\n".
    QByteArray text;
    int code; // -1: a line that does not end a reply
};

// What the reader holds after the first read that completes a reply (or
// shows that none can come): its framing, its lines and what broke it.
struct ReadCase {
    // This name also becomes the test's name suffix, through the lambda at the end of the
    // instantiation.
    const char* name;
    // These pieces are fed to add() in order, and the reply must become ready on the last piece,
    // not sooner.
    QList<QByteArray> reads;
    Framing framing;
    QList<Line> lines;
    // The bytes the reply reports as not its own. For Several, this is the following bytes with
    // their ending. For Malformed, it is the offending line without its ending.
    QByteArray stray = {};
};

} // namespace

class SmtpReplyReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SmtpReplyReading, TellsAWholeReplyFromPiecesMoreAndGarbage)
{
    const ReadCase& k = GetParam();
    SmtpReplyReader reader;
    qsizetype read = 0;
    // Stops at the first add() that reports anything but Waiting, leaving `read` as that piece's
    // index. If every piece waits, `read` equals the size and the next check fails.
    while (read < k.reads.size() && reader.add(k.reads[read]) == SmtpReplyReader::Intake::Waiting)
        ++read;
    // For example, splitInsideTheLine has three pieces: two wait, the third completes the reply,
    // so read is 2.
    EXPECT_EQ(read, k.reads.size() - 1) << "ready after the last read, not before";
    const SmtpReply reply = reader.reply();
    EXPECT_EQ(reply.framing(), k.framing);
    ASSERT_EQ(reply.lines().size(), k.lines.size());
    for (qsizetype i = 0; i < k.lines.size(); ++i) {
        EXPECT_EQ(reply.lines()[i].text, k.lines[i].text);
        // Only the reply's last line carries a code to compare, so other lines are mapped to -1,
        // matching the table.
        EXPECT_EQ(reply.lines()[i].isLast ? reply.lines()[i].code : -1, k.lines[i].code) << k.lines[i].text.toStdString();
    }
    EXPECT_EQ(reply.stray(), k.stray);
    // clear() must drop leftover bytes too, such as the "2" in aPieceAfterTheReply.
    reader.clear();
    EXPECT_FALSE(reader.hasReply());
    EXPECT_FALSE(reader.holdsBytes());
}

INSTANTIATE_TEST_SUITE_P(
    Framing, SmtpReplyReading,
    ::testing::Values(
        ReadCase{"oneLine", {"220 ready\r\n"}, Framing::One, {{"220 ready", 220}}},
        ReadCase{"codeOnly", {"220\r\n"}, Framing::One, {{"220", 220}}},
        ReadCase{"splitInsideTheLine", {"22", "0 rea", "dy\r\n"}, Framing::One, {{"220 ready", 220}}},
        ReadCase{"crlfSplitAcrossReads", {"250 ok\r", "\n"}, Framing::One, {{"250 ok", 250}}},
        ReadCase{"bareLfEndsALine", {"250 ok\n"}, Framing::One, {{"250 ok", 250}}},
        ReadCase{"multiLineInOneRead",
                 {"250-host\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"},
                 Framing::One,
                 {{"250-host", -1}, {"250-STARTTLS", -1}, {"250 AUTH LOGIN", 250}}},
        // Continuation lines are kept until the reply's last line comes.
        ReadCase{"multiLineAcrossReads",
                 {"250-host\r\n", "250-SMTP", "UTF8\r\n250 AUTH LOGIN\r\n"},
                 Framing::One,
                 {{"250-host", -1}, {"250-SMTPUTF8", -1}, {"250 AUTH LOGIN", 250}}},
        ReadCase{"twoRepliesInOneRead",
                 {"250 ok\r\n421 closing\r\n"},
                 Framing::Several,
                 {{"250 ok", 250}, {"421 closing", 421}},
                 "421 closing\r\n"},
        ReadCase{"aPieceAfterTheReply", {"250 ok\r\n2"}, Framing::Several, {{"250 ok", 250}}, "2"},
        ReadCase{"binaryGarbage",
                 {QByteArray("\x00\xff\xfe\x16\x03\r\n", 7)},
                 Framing::Malformed,
                 {{QByteArray("\x00\xff\xfe\x16\x03", 5), -1}},
                 QByteArray("\x00\xff\xfe\x16\x03", 5)},
        ReadCase{"fourDigits", {"2500 ok\r\n"}, Framing::Malformed, {{"2500 ok", -1}}, "2500 ok"},
        ReadCase{"noReplyClass", {"600 ok\r\n"}, Framing::Malformed, {{"600 ok", -1}}, "600 ok"},
        ReadCase{"emptyLine", {"\r\n"}, Framing::Malformed, {{"", -1}}, ""},
        ReadCase{"codeChangesInsideAReply",
                 {"250-host\r\n", "220 ok\r\n"},
                 Framing::Malformed,
                 {{"250-host", -1}, {"220 ok", 220}},
                 "220 ok"},
        ReadCase{"garbageAfterAContinuation",
                 {"250-host\r\nhello\r\n"},
                 Framing::Malformed,
                 {{"250-host", -1}, {"hello", -1}},
                 "hello"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpReplyReader, AReplyBeyondTheLimitIsDroppedWhole)
{
    const qsizetype limit = ErrorTexts::kMaxReplyBytes;
    // The limit counts the line ending. In "exactly the limit", 4 + (limit - 6) + 2 equals limit
    // bytes and is accepted, while one more byte gives TooLong. The unended line totals limit + 4
    // bytes, and the split lines total limit / 8 + 4 + limit bytes.
    struct Case {
        const char* name;
        QList<QByteArray> reads;
        SmtpReplyReader::Intake last;
    } cases[] = {
        {"exactly the limit", {"250 " + QByteArray(limit - 6, 'x') + "\r\n"}, SmtpReplyReader::Intake::ReplyReady},
        {"one byte more", {"250 " + QByteArray(limit - 5, 'x') + "\r\n"}, SmtpReplyReader::Intake::TooLong},
        {"a line that never ends", {"220 " + QByteArray(limit / 2, 'x'), QByteArray(limit / 2, 'x')},
         SmtpReplyReader::Intake::TooLong},
        {"many lines together", {QByteArray(limit / 8, 'y'), QByteArray("250-") + QByteArray(limit, 'y')},
         SmtpReplyReader::Intake::TooLong},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SmtpReplyReader reader;
        SmtpReplyReader::Intake intake = SmtpReplyReader::Intake::Waiting;
        for (const QByteArray& read : k.reads)
            intake = reader.add(read);
        EXPECT_EQ(intake, k.last);
        // Only the dropped cases go on to check that the reader recovers.
        if (intake != SmtpReplyReader::Intake::TooLong)
            continue;
        // Nothing of the dropped reply is left to mix into the next one.
        EXPECT_EQ(reader.add("221 bye\r\n"), SmtpReplyReader::Intake::ReplyReady);
        ASSERT_EQ(reader.reply().lines().size(), 1);
        EXPECT_EQ(reader.reply().code(), 221);
    }
}
