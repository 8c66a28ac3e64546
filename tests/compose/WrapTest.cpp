// Plain-text layout at 72 characters and reading HTML pages.
#include "TestSupport.h"

#include "compose/HtmlText.h"
#include "compose/PlainTextLayout.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace compose;

namespace {

// Joins `count` copies of `word` with single blanks, so words(12, "abcde") is 12 * 5 + 11 = 71
// characters, and a count of zero gives an empty string.
QString words(int count, const QString& word)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << word;
    return list.join(u' ');
}

// A line of `count` distinct words, each `letters` long.
QString numberedWords(int count, int letters)
{
    QStringList list;
    // The letter cycles through a to z by i % 26, so numberedWords(10, 6) is "aaaaaa bbbbbb …
    // jjjjjj" at 10 * 6 + 9 = 69 characters, with every word different up to 26 words.
    for (int i = 0; i < count; ++i)
        list << QString(letters, QChar(u'a' + i % 26));
    return list.join(u' ');
}

QString withoutRunsOfBlanks(QString s)
{
    // simplified() trims both ends and folds each run of blanks into one, which undoes the padding
    // that justify adds so a padded line can be compared with its input.
    return s.simplified();
}

} // namespace

TEST(LineHelpers, BlankLinesAtTheEnds)
{
    // heading and trailing count blank lines at each end, where a line of only blanks or tabs
    // counts as blank; an empty text counts as one line at each end.
    struct Case { QString text; int heading; int trailing; QString withoutTrailing; };
    const Case cases[] = {
        {"a\r\rb", 0, 0, "a\r\rb"},
        {"\r \r\ta\r\rb\r \t\r", 2, 2, "\r \r\ta\r\rb"},
        {"\n\na\r\nb\n", 2, 1, "\r\ra\rb"},       // any line end is read, CR comes out
        {" \r\t\r", 3, 3, ""},                     // blank lines only
        {"", 1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(CountHeadingLineBreaks(c.text), c.heading);
        EXPECT_EQ(CountTrailingLineBreaks(c.text), c.trailing);
        EXPECT_EQ(RemoveTrailingLineBreaks(c.text), c.withoutTrailing);
    }
    // AddHeadingLineBreaks and AddTrailingLineBreaks put that many CRs at the front or back, and a
    // count of zero adds none.
    EXPECT_EQ(AddHeadingLineBreaks("x", 2), "\r\rx");
    EXPECT_EQ(AddTrailingLineBreaks("x", 3), "x\r\r\r");
    EXPECT_EQ(AddTrailingLineBreaks("x", 0), "x");
}

TEST(Hardwrap, FillsLinesOfTwelveFiveLetterWords)
{
    // Twelve five-letter words plus 11 blanks make 71 characters, which fits in 72, while a
    // thirteenth word would need 77; so 100 words give 8 full lines of 96 words and a ninth line
    // of 4.
    const QStringList lines = reflow(words(100, "abcde")).split(u'\r');
    ASSERT_EQ(lines.size(), 9);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lines[i], words(12, "abcde")) << "line " << i;
    EXPECT_EQ(lines[8], words(4, "abcde"));
}

TEST(Hardwrap, CutsAWordLongerThanALineIntoPieces)
{
    // 23 characters of prefix plus 67 make 90, more than a line, so the word gets its own line, is
    // cut after 72 characters and leaves 18 for the next line; "see" and "now" do not join it.
    const QString address = "http://www.example.com/" + QString(67, u'x');
    ASSERT_EQ(address.size(), 90);
    EXPECT_EQ(reflow("see " + address + " now"),
              "see " + address.left(72) + "\r" + address.mid(72) + "\rnow");
}

TEST(Hardwrap, NormalisesBlanksAndParagraphs)
{
    struct Case { const char* in; const char* out; };
    // A single line end inside a paragraph becomes a blank, and an empty line, or a line of one
    // blank, ends a paragraph as "\r\r"; CR, LF and CRLF are all read.
    const Case cases[] = {
        {"one  two\t\tthree     four", "one two three four"},
        {"one\xC2\xA0two", "one two"},                               // non-breaking space
        {"one\rtwo\n three\r\n\r\nfour\r five", "one two three\r\rfour five"},
        {"\r\r  one two \r", "\r\rone two\r"},                      // blank lines around are kept
        {"\n\none\n", "\r\rone\r"},
        {"one\r \rtwo", "one\r\rtwo"},                             // a line of one blank ends a paragraph
    };
    for (const Case& c : cases)
        EXPECT_EQ(reflow(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Hardwrap, NeverSplitsASurrogatePair)
{
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // outside the BMP: two UTF-16 units
    // 71 x's plus the two units of the clef make 73 units, so a cut at 72 would fall inside the
    // pair; the cut moves in front of it, leaving 71 units on the first line.
    const QString word = QString(71, u'x') + clef + QString(10, u'y');
    const QStringList lines = reflow(word).split(u'\r');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString(71, u'x'));
    EXPECT_EQ(lines[1], clef + QString(10, u'y'));
}

TEST(Justify, PadsOnlyLongLinesOfManyWords)
{
    // The 69-character line cut to 65 ends in "jj": nine six-letter words, nine blanks and two
    // letters, so seven blanks of padding bring it to 72.
    const QString ten = numberedWords(10, 6).left(65);  // ten words, 65 characters
    ASSERT_EQ(ten.size(), 65);
    ASSERT_EQ(ten.count(u' '), 9);
    // Eight four-letter words plus seven blanks make 39, and "x" makes 40: too short to pad, so it
    // comes back as given.
    const QString short40 = numberedWords(8, 4) + "x";
    ASSERT_EQ(short40.size(), 40);
    // Four words at 70 characters also come back unpadded, while ten words at 65 are padded.
    const QString four70 = QString(20, u'a') + " " + QString(20, u'b') + " " + QString(20, u'c') + " " + QString(7, u'd');
    ASSERT_EQ(four70.size(), 70);

    const QStringList lines = justify(ten + "\r" + short40 + "\r" + four70).split(u'\r');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 72);
    EXPECT_EQ(withoutRunsOfBlanks(lines[0]), ten);
    EXPECT_FALSE(lines[0].startsWith(u' '));
    EXPECT_EQ(lines[1], short40);
    EXPECT_EQ(lines[2], four70);
}

TEST(Justify, PadsFromTheEndOfTheLine)
{
    // The first stretch that the padding looks at, five characters from the
    // end, holds the blank after "iiiiii".
    const QString line = numberedWords(10, 6) + " k";
    // Ten words make 69 characters, and " k" makes 71, so exactly one blank is added.
    ASSERT_EQ(line.size(), 71);
    const QString padded = justify(line);
    ASSERT_EQ(padded.size(), 72);
    EXPECT_TRUE(padded.endsWith(" hhhhhh iiiiii  jjjjjj k")) << padded.toStdString();
}

TEST(Justify, CutsLongLinesOfFewWordsAndKeepsParagraphs)
{
    const QString longWord = QString(80, u'z');
    // Twenty four-letter words plus 19 blanks make 99 characters; this line longer than 72 comes
    // back unchanged, while the single 80-letter word is cut into 72 and 8.
    const QString manyWords = words(20, "word");  // 99 characters, more than four words
    EXPECT_EQ(justify("\r" + longWord + "\r\rend\r"),
              "\r" + longWord.left(72) + "\r" + longWord.mid(72) + "\r\rend\r");
    EXPECT_EQ(justify(manyWords), manyWords);
}

TEST(Justify, StopsWhenNoBlankCanBeDoubled)
{
    // Its blanks sit where no five-character stretch of the padding looks.
    const QString stuck = "    " + QString(62, u'a');
    // Four blanks plus 62 letters make 66 characters; justify returns the line as it was instead
    // of reaching 72, and the one-word line "x" is also left alone.
    ASSERT_EQ(stuck.size(), 66);
    EXPECT_EQ(justify("x\r" + stuck), "x\r" + stuck);
}

TEST(Align, CentresAndRightAlignsIn72Columns)
{
    struct Case { QString in; QString centred; QString right; };
    const QString ten = "abcdefghij";
    const QString full(72, u'w');
    const QString over(75, u'w');
    const Case cases[] = {
        {ten, QString(31, u' ') + ten, QString(62, u' ') + ten},
        {"abc", QString(34, u' ') + "abc", QString(69, u' ') + "abc"},
        {full, full, full},
        {over, over, over},
        {"\r\r" + ten + "\r\r" + ten + "\n", "\r\r" + QString(31, u' ') + ten + "\r\r" + QString(31, u' ') + ten + "\r",
         "\r\r" + QString(62, u' ') + ten + "\r\r" + QString(62, u' ') + ten + "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(centre(c.in), c.centred);
        EXPECT_EQ(alignRight(c.in), c.right);
    }
}

TEST(SoftWrap, BreaksOnlyTooLongLines)
{
    // Twelve words plus "x" fill exactly 72 and are not broken; one more letter moves the last
    // word, now "abcdexy", to a new line.
    const QString exact = words(12, "abcde") + "x";
    ASSERT_EQ(exact.size(), 72);
    EXPECT_EQ(breakLine(exact), exact);

    const QString seventyThree = exact + "y";
    EXPECT_EQ(breakLine(seventyThree), words(11, "abcde") + "\rabcdexy");

    // breakLongLines reads LF as a line end and drops the two CRs at the end.
    EXPECT_EQ(breakLongLines("short\n" + seventyThree + "\r\r"),
              "short\r" + words(11, "abcde") + "\rabcdexy");
}

TEST(StripHtml, TagsBecomeLineEndsOrVanish)
{
    struct Case { const char* html; const char* text; };
    // Paragraph tags give a blank line on each side, hr gives a line of 16 dashes, and br and li
    // give one CR. Inline tags vanish. Raw line ends in the markup become blanks, h0 is not
    // treated as a heading, and malformed entities stay as written. Text after a tag without ">"
    // is dropped.
    const Case cases[] = {
        {"<p>Tom &amp; Jerry</P>", "\r\rTom & Jerry\r\r"},
        {"a<hr>b", "a\r----------------\rb"},
        {"a<br>b<BR clear=all>c<li>d</li>", "a\rb\rc\rd\r"},
        {"<table><tr><td>1</td></tr></table>", "\r1\r\r"},        // a row ends at its end tag only
        {"<H2>Title</h2><h0>x</h0>", "\rTitle\rx"},
        {"<b>bold</b> <a href=\"x\">link</a>", "bold link"},
        {"<script>if (a) b();</script>x<STYLE>p {}</style>", "x"}, // no reader shows them
        {"<html><head><title>T</title><meta x></head><body>B&uuml;ro</body>", "Büro"},
        {"a\r\nb\nc\rd &LT;x&gt; &quot;q&quot; &amp;lt;", "a b c d <x> \"q\" &lt;"},
        {"&nbsp;5&euro; &ndash; &#8364;&#x20AC; &Uuml;&uuml; &apos;", "\u00a05€ – €€ Üü '"},
        {"&bogus; &amp &#xZZ; & &#0;", "&bogus; &amp &#xZZ; & &#0;"}, // left as written
        {"before <unclosed tag", "before "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compose::html::stripHTML(c.html), QString::fromUtf8(c.text)) << c.html;
}

TEST(StripHtml, PreformattedBlocksKeepTheirLines)
{
    struct Case { const char* html; const char* text; };
    // Inside pre, CRLF and LF each become one CR, while the LF just outside it becomes a blank; a
    // pre with no end tag covers the rest of the text.
    const Case cases[] = {
        {"a\n<PRE class=x>one\r\ntwo\nthree</pre>\nb", "a one\rtwo\rthree b"},
        {"<pre>1\n2</pre><p><pre>3\n4</pre>", "1\r2\r\r3\r4"},
        {"x<pre>open\nend", "xopen\rend"},                        // no end tag: all that follows
        {"x<pre", "x"},                                           // no ">": the rest is dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(compose::html::stripHTML(c.html), QString::fromUtf8(c.text)) << c.html;
}

TEST(HtmlPage, CharsetOfTheHead)
{
    struct Case { const char* html; const char* charset; };
    // Only the first two cases find a charset, and the value is trimmed of blanks. Tag and
    // attribute case does not matter, but the meta must sit inside head, carry http-equiv before
    // content, and name Content-Type; any other case gives an empty string.
    const Case cases[] = {
        {"<html><head><title>t</title>"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset= ISO-8859-1 \"></head>",
         "ISO-8859-1"},
        {"<HEAD><META NAME=\"x\" CONTENT=\"y\">\n"
         "<META  HTTP-EQUIV = \"content-type\" CONTENT=\"text/html; CHARSET=utf-8\" /></HEAD>", "utf-8"},
        {"<head><meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type\"></head>", ""},
        {"<head><meta http-equiv=\"refresh\" content=\"5; charset=x\"></head>", ""},
        {"<head></head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", ""},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compose::html::HTML_GetCharsetFromCode(c.html), c.charset) << c.html;
}

TEST(HtmlPage, StartTagAndBaseAddress)
{
    // The start tag comes back upper-case as "<!DOCTYPE " or "<HTML " wherever it sits, and
    // "<HTML>" when neither is found.
    EXPECT_EQ(compose::HTML_GetStartTagFromCode("x<!doctype html><html lang=de>"), "<!DOCTYPE ");
    EXPECT_EQ(compose::HTML_GetStartTagFromCode("<Html lang=de>"), "<HTML ");
    EXPECT_EQ(compose::HTML_GetStartTagFromCode("<p>"), "<HTML>");

    struct Case { const char* address; const char* base; };
    // Only the first two cases and folder/page.htm are cut, each after its last slash; a path
    // ending in a slash, a last part without a dot, a bare host or a name without a slash is
    // returned whole.
    const Case cases[] = {
        {"http://www.example.com/news/index.html", "http://www.example.com/news/"},
        {"https://example.com/a.b/page.php?id=1", "https://example.com/a.b/"},
        {"http://www.example.com/news/", "http://www.example.com/news/"},
        {"http://www.example.com/news", "http://www.example.com/news"},
        {"http://www.example.com", "http://www.example.com"},
        {"folder/page.htm", "folder/"},
        {"page.htm", "page.htm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compose::html::GuessBaseHref(c.address), c.base) << c.address;
}

TEST(LineFunctions, TrailingBlanksGoButTheSignatureSeparatorKeepsItsOwn)
{
    // Trailing blanks and tabs go from each line except a line that is exactly "-- ", which keeps
    // its one blank; "--  " loses both blanks, and " -- " ends as " --".
    EXPECT_EQ(compose::RemoveTrailingSpaces(QStringLiteral("Text  \r-- \r--  \r -- \rAnna\t")),
              QStringLiteral("Text\r-- \r--\r --\rAnna"));
}

TEST(SpaceStuffed, StuffsLinesThatAReaderWouldMisreadAndNothingElse)
{
    struct Case { QString in; QString out; };
    // One blank goes in front of a line that starts with a blank, ">" or "From ", so a line of one
    // blank becomes two blanks; "Fromage" and a bare "From" are left alone, and CR, LF and CRLF
    // are each read as line ends.
    const Case cases[] = {
        {"", ""},
        {"Hallo Welt\rbis bald", "Hallo Welt\rbis bald"},
        {" eingerückt", "  eingerückt"},
        {"a\r>zitiert\r\nFrom here\nFromage\rFrom", "a\r >zitiert\r\n From here\nFromage\rFrom"},
        {"a\r\r \r", "a\r\r  \r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpaceStuffed(c.in), c.out) << c.in.toStdString();
}
