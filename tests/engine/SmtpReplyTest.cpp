// Reading SMTP replies out of received bytes, without a socket.
#include "engine/ErrorTexts.h"
#include "engine/SmtpReply.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// A line as the table writes it: its text, and its code when it ends a reply.
struct Line {
    QByteArray text;
    int code; // -1: a line that does not end a reply
};

// The reply the reader holds after each read that completes one; each is
// cleared as the connection does once it has handled it.
struct ReadCase {
    const char* name;
    QList<QByteArray> reads;
    QList<QList<Line>> replies;
};

QList<QList<Line>> readAll(const QList<QByteArray>& reads)
{
    SmtpReplyReader reader;
    QList<QList<Line>> replies;
    for (const QByteArray& read : reads) {
        if (reader.add(read) != SmtpReplyReader::Intake::ReplyReady)
            continue;
        EXPECT_TRUE(reader.hasReply());
        QList<Line> lines;
        const SmtpReply reply = reader.reply();
        for (const SmtpReplyLine& l : reply.lines()) {
            EXPECT_EQ(l.isLast, l.code != 0) << l.text.toStdString();
            lines.append({l.text, l.isLast ? l.code : -1});
        }
        replies.append(lines);
        reader.clear();
    }
    EXPECT_FALSE(reader.hasReply());
    return replies;
}

} // namespace

class SmtpReplyReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SmtpReplyReading, YieldsTheLinesReceivedUpToALineEnd)
{
    const QList<QList<Line>> got = readAll(GetParam().reads);
    const QList<QList<Line>>& expected = GetParam().replies;
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype r = 0; r < got.size(); ++r) {
        ASSERT_EQ(got[r].size(), expected[r].size()) << "reply " << r;
        for (qsizetype i = 0; i < got[r].size(); ++i) {
            EXPECT_EQ(got[r][i].text, expected[r][i].text) << "reply " << r << " line " << i;
            EXPECT_EQ(got[r][i].code, expected[r][i].code) << got[r][i].text.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Framing, SmtpReplyReading,
    ::testing::Values(
        ReadCase{"oneLine", {"220 ready\r\n"}, {{{"220 ready", 220}}}},
        ReadCase{"codeOnly", {"220\r\n"}, {{{"220", 220}}}},
        ReadCase{"splitInsideTheLine", {"22", "0 rea", "dy\r\n"}, {{{"220 ready", 220}}}},
        ReadCase{"crlfSplitAcrossReads", {"250 ok\r", "\n"}, {{{"250 ok", 250}}}},
        ReadCase{"lfAloneIsNoEnd", {"250 ok\n", "\r\n"}, {{{"250 ok", 250}, {"", -1}}}},
        ReadCase{"multiLineInOneRead",
                 {"250-host\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"},
                 {{{"250-host", -1}, {"250-STARTTLS", -1}, {"250 AUTH LOGIN", 250}}}},
        // Each read that ends a line is handed over: the continuation alone
        // has no code, the last line comes with the next read.
        ReadCase{"multiLineAcrossReads",
                 {"250-host\r\n", "250 AUTH LOGIN\r\n"},
                 {{{"250-host", -1}}, {{"250 AUTH LOGIN", 250}}}},
        ReadCase{"twoRepliesInOneRead", {"250 ok\r\n421 closing\r\n"}, {{{"250 ok", 250}, {"421 closing", 421}}}},
        ReadCase{"bareLfBetweenLines", {"250-a\n250 b\r\n"}, {{{"250-a", -1}, {"250 b", 250}}}},
        ReadCase{"notACode",
                 {"abc def\r\n", "25x ok\r\n", "2500 ok\r\n", "250-\r\n", "\r\n"},
                 {{{"abc def", -1}}, {{"25x ok", -1}}, {{"2500 ok", -1}}, {{"250-", -1}}, {{"", -1}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpReplyReader, KeepsAReplyUntilCleared)
{
    SmtpReplyReader reader;
    EXPECT_EQ(reader.add("220-welcome\r\n"), SmtpReplyReader::Intake::ReplyReady);
    EXPECT_EQ(reader.add("220 go"), SmtpReplyReader::Intake::Waiting);
    EXPECT_FALSE(reader.hasReply());
    EXPECT_EQ(reader.add(" ahead\r\n"), SmtpReplyReader::Intake::ReplyReady);
    const SmtpReply reply = reader.reply();
    ASSERT_EQ(reply.lines().size(), 2);
    EXPECT_EQ(reply.code(), 220);
    EXPECT_EQ(reply.lastText(), QStringLiteral("220 go ahead"));
    reader.clear();
    EXPECT_FALSE(reader.hasReply());
    EXPECT_EQ(reader.add("\r\n"), SmtpReplyReader::Intake::ReplyReady);
    EXPECT_EQ(reader.reply().code(), 0);
}

TEST(SmtpReplyReader, AReplyBeyondTheLimitIsDroppedWhole)
{
    const qsizetype limit = ErrorTexts::kMaxReplyBytes;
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
        if (intake != SmtpReplyReader::Intake::TooLong)
            continue;
        // Nothing of the dropped reply is left to mix into the next one.
        EXPECT_EQ(reader.add("221 bye\r\n"), SmtpReplyReader::Intake::ReplyReady);
        ASSERT_EQ(reader.reply().lines().size(), 1);
        EXPECT_EQ(reader.reply().code(), 221);
    }
}
