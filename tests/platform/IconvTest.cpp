/*
 * Checks that charset::Decode and charset::Encode convert between bytes and text for named sets
 * and kSystem8Bit. An unconvertible character becomes '?' and an undecodable byte becomes U+FFFD.
 * An unknown set clears the ok flag.
 */
#include "platform/Iconv.h"

#include <gtest/gtest.h>

TEST(Iconv, MacRomanAndLatinRoundTrip)
{
    // Mac Roman: 0x8A is "ä", 0xCA the no-break space.
    EXPECT_EQ(charset::Decode(QByteArray("\x8A\xCA", 2), charset::kSystem8Bit), QString::fromUtf8("ä\u00A0"));
    EXPECT_EQ(charset::Encode(QString::fromUtf8("ä"), "ISO-8859-2"), QByteArray("\xE4"));
    EXPECT_EQ(charset::Decode(QByteArray("\xB3\xF3\xB1"), "ISO-8859-2"), QString::fromUtf8("łół").left(1) + QString::fromUtf8("óą"));
}

TEST(Iconv, SubstitutesInsteadOfTruncating)
{
    // € and 日 have no byte in ISO-8859-1, so each becomes one '?' and the letters around them
    // stay.
    EXPECT_EQ(charset::Encode(QString::fromUtf8("a€b日c"), "ISO-8859-1"), QByteArray("a?b?c"));
    const QString decoded = charset::Decode(QByteArray("ok\xFFok"), "UTF-8");
    EXPECT_EQ(decoded, QString::fromUtf8("ok\uFFFDok"));
    // A stateful set returns to ASCII before the substitute.
    const QByteArray jis = charset::Encode(QString::fromUtf8("日本€abc"), "ISO-2022-JP");
    EXPECT_EQ(charset::Decode(jis, "ISO-2022-JP"), QString::fromUtf8("日本?abc"));
    bool ok = true;
    EXPECT_EQ(charset::Decode("abc", "NO-SUCH-SET", &ok), "abc");
    EXPECT_FALSE(ok);
}
