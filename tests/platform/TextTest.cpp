/*
 * Checks the text helpers, all of which compare without regard to case. Covered are splitting into
 * fields numbered from 1, 1-based InStr and 0-based IndexOf, replacing, searching for several
 * needles at once, trimming, parsing numbers, title case, control characters, line ends and number
 * patterns. The padding and duration helpers from formatting are checked as well.
 */
#include "platform/Text.h"
#include "platform/Formatting.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace text;

TEST(Text, FieldsAreOneBasedAndIgnoreCase)
{
    EXPECT_EQ(NthField("a\tb\tc", "\t", 1), "a");
    EXPECT_EQ(NthField("a\tb\tc", "\t", 3), "c");
    // A field number past the last field, or zero, gives an empty string.
    EXPECT_EQ(NthField("a\tb\tc", "\t", 4), "");
    EXPECT_EQ(NthField("a\tb", "\t", 0), "");
    EXPECT_EQ(NthField("oneXtwoxthree", "x", 3), "three");
    EXPECT_EQ(NthField(QString::fromUtf8("aÄbäc"), QString::fromUtf8("ä"), 2), "b");
    EXPECT_EQ(CountFields("", ","), 0);
    EXPECT_EQ(CountFields("a", ","), 1);
    // The empty field between the commas and the one after the last comma both count, giving a,
    // empty, b, empty.
    EXPECT_EQ(CountFields("a,,b,", ","), 4);
    // After the match at index 1, the search resumes past both a's, which leaves x and ax.
    EXPECT_EQ(CountFields("xaaax", "aa"), 2); // fields do not overlap
    EXPECT_EQ(Split("a<if b<IF c", "<If "), QStringList({"a", "b", "c"}));
    EXPECT_EQ(Split("<if <if ", "<IF "), QStringList({"", "", ""}));
    EXPECT_EQ(IndexOf(u"x<iF y", u"<If "), 1);
    EXPECT_EQ(NthField("[A]x[a]y", "[a]", 3), "y");
}

TEST(Text, SearchAndReplaceIgnoreCase)
{
    EXPECT_EQ(InStr("Hello World", "WORLD"), 7);
    // The start is 1-based too: from 8 only "bc" remains, so there is no match, while from 7 the
    // last abc is found.
    EXPECT_EQ(InStr(8, "abcabcabc", "abc"), 0);
    EXPECT_EQ(InStr(7, "abcabcabc", "abc"), 7);
    EXPECT_EQ(InStr("abc", "x"), 0);
    EXPECT_EQ(InStr(QString::fromUtf8("März"), QString::fromUtf8("ÄR")), 2);
    EXPECT_EQ(ReplaceAll("To: a To: b", "to: ", ""), "a b");
    EXPECT_EQ(ReplaceAll(QString::fromUtf8("[Straße] [STRASSE] [straße]"), QString::fromUtf8("[straße]"), "x"),
              QString::fromUtf8("x [STRASSE] x"));
    // Replaced text is not searched again, so the inner [Vorname] becomes Eva and the outer
    // brackets stay.
    EXPECT_EQ(ReplaceAll("[[Vorname]] [vorName]", "[Vorname]", "Eva"), "[Eva] Eva");
    // The first <html is followed by <, not a space, so the match is the second one, at 7.
    EXPECT_EQ(InStr("<html><HTML ", "<html "), 7);
    EXPECT_TRUE(Equal(QString::fromUtf8("BRÖSCHÜRE.pdf"), QString::fromUtf8("bröschüre.PDF")));
}

TEST(Text, SeveralNeedlesInOneReading)
{
    // Conditional text finds its keywords in one reading of the text. Long
    // texts take the sixteen-at-a-time path, short ones and the end of a
    // text the one-by-one path; both must find what single searches find.
    // HTML without statements: many "<" that open other tags.
    const QString noise = QStringLiteral("<P>Text</P><B>fett</B><BODY><I>kursiv</I> <BR/> ");
    const QString text = noise + noise + QStringLiteral("<iF a") + noise + QStringLiteral("</If>") + noise
        + QString::fromUtf8("<\u212Aey") + QStringLiteral("<br>");
    const QStringView keys[] = {u"<IF ", u"</IF>", u"<BR>", u"<KEY"};
    struct Case {
        qsizetype from;
        qsizetype at;
        qsizetype which;
    };
    // Each needle follows whole copies of noise, so its position comes from noise.size(); "<iF a"
    // and "</If>" are each 5 long.
    const qsizetype firstIf = 2 * noise.size();
    const qsizetype endIf = firstIf + 5 + noise.size();
    const qsizetype key = endIf + 5 + noise.size();
    const Case cases[] = {
        {0, firstIf, 0},
        {firstIf + 1, endIf, 1},
        {endIf + 1, key, 3},   // the Kelvin sign folds to "k"
        {key + 1, key + 4, 2}, // at the very end
        {key + 5, -1, -1},
        {text.size() + 3, -1, -1},
    };
    for (const Case& c : cases) {
        qsizetype which = -1;
        EXPECT_EQ(text::IndexOfAny(text, keys, c.from, &which), c.at) << c.from;
        if (c.at >= 0) {
            EXPECT_EQ(which, c.which) << c.from;
        }
        for (const QStringView k : keys) {
            const qsizetype single = text::IndexOf(text, k, c.from);
            EXPECT_TRUE(single < 0 || (c.at >= 0 && single >= c.at)) << c.from;
        }
    }
    // Needles that start alike: the first listed wins; needles that start
    // differently are searched one by one.
    const QStringView alike[] = {u"<ab", u"<a"};
    qsizetype which = -1;
    EXPECT_EQ(text::IndexOfAny(u"xx<AB", alike, 0, &which), 2);
    EXPECT_EQ(which, 0);
    const QStringView mixed[] = {u"zz", u"[Firma]", u"\u00C4x"};
    EXPECT_EQ(text::IndexOfAny(QString::fromUtf8("ab [FIRMA] äX zZ"), mixed, 0, &which), 3);
    EXPECT_EQ(which, 1);
    // From 4, [FIRMA] has been passed, and äX at 11 comes before zZ at 14.
    EXPECT_EQ(text::IndexOfAny(QString::fromUtf8("ab [FIRMA] äX zZ"), mixed, 4, &which), 11);
    EXPECT_EQ(which, 2);
}

TEST(Text, TrimValAndTitleCase)
{
    EXPECT_EQ(Trim(" \t\r\nabc \r"), "abc");
    EXPECT_EQ(Trim("\r\n"), "");
    EXPECT_EQ(Val("12abc"), 12);
    // Val reads a leading number and ignores what follows; an exponent without digits, as in 7e,
    // is dropped.
    EXPECT_EQ(Val("  -3.5x"), -3.5);
    EXPECT_EQ(Val("abc"), 0);
    EXPECT_EQ(Val(""), 0);
    EXPECT_EQ(Val("2525"), 2525);
    EXPECT_EQ(Val("1e3"), 1000);
    EXPECT_EQ(Val("7e"), 7);
    EXPECT_EQ(IntVal("  -3.9x"), -3);
    // IntVal truncates toward zero and clamps to plus or minus 2000000000.
    EXPECT_EQ(IntVal("99999999999999999999"), 2000000000LL);
    EXPECT_EQ(IntVal("-1e300"), -2000000000LL);
    // A letter after a hyphen or a space is capitalised, one after an apostrophe is not, and the
    // remaining letters are lowered.
    EXPECT_EQ(TitleCase("anne-marie o'neil"), "Anne-Marie O'neil");
    EXPECT_EQ(TitleCase(QString::fromUtf8("ÜBER ällen")), QString::fromUtf8("Über Ällen"));
}

TEST(Text, ControlCharactersAndLineEnds)
{
    EXPECT_EQ(BlankControls(QString("a\tb\rc\nd") + QChar(0) + "e"), "a b c d e");
    EXPECT_EQ(ToCR("a\r\nb\nc\rd"), "a\rb\rc\rd");
}

TEST(Text, NumberPatternsGroupAlwaysAndDropZero)
{
    // The tests run in the C locale: "," groups and "." is the decimal point.
    struct Case { double value; const char* pattern; const char* expected; };
    // A zero with only # digits prints nothing, a 0 in the pattern forces a digit, and digits
    // beyond the pattern are kept, as 123 with "00" shows.
    const Case cases[] = {
        {0, "###,###,###", ""},
        {7, "###,###,###", "7"},
        {1234567, "###,###,###", "1,234,567"},
        {1000, "###,###,###,###", "1,000"},
        {-1234, "###,###", "-1,234"},
        {0.5, "###,###.00", ".50"},
        {1536.0 / 1024, "###,###.0", "1.5"},
        {2, "###,###.0", "2.0"},
        {5, "0#", "05"},
        {5, "00", "05"},
        {123, "00", "123"},
        {2.25, "#.#", "2.3"},
        {1234567890123.0, "##############################", "1234567890123"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatPattern(c.value, c.pattern), QString::fromUtf8(c.expected)) << c.value << " " << c.pattern;
}

TEST(TwToolbox, PadAndTime)
{
    // padText pads on the left with spaces up to the width and never cuts longer text;
    // formatDuration lets the hours go past 99.
    EXPECT_EQ(formatting::padText("Gesendet", 12), "    Gesendet");
    EXPECT_EQ(formatting::padText("lang genug", 4), "lang genug");
    EXPECT_EQ(formatting::formatDuration(3725), "01:02:05");
    EXPECT_EQ(formatting::formatDuration(0), "00:00:00");
    EXPECT_EQ(formatting::formatDuration(100 * 3600), "100:00:00");
}
