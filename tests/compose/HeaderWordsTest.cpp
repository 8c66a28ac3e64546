// Encoded header words: writing them, splitting long lines, and reading
// them back in the address import.
#include "TestSupport.h"

#include "compose/HeaderWords.h"
#include "compose/InternetCharsets.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace compose;
using compose::Internet_ISOStringDecode;

namespace {

// Builds a charset from a table index. The expectation fails with the index if SetEncoding does
// not report Selected, so a bad row shows up before it runs with an unset charset.
MailCharset charsetFor(int index)
{
    MailCharset cs;
    EXPECT_EQ(SetEncoding(cs, index), SetEncodingResult::Selected) << index;
    return cs;
}

QString decodeImport(const QByteArray& text)
{
    // The second argument turns on encoded-word decoding and the third turns on quoted-printable
    // decoding of the whole text, as ImportDecoding shows. Bytes outside encoded words are read as
    // ISO-8859-1, as the "M\xFCller" row expects.
    return Internet_ISOStringDecode(text, true, false, u"ISO-8859-1");
}

} // namespace

TEST(HeaderWords, EncodeWholeValue)
{
    // The rows show the Q escaping. A blank becomes "_". The characters "?", "_", "=" and tab
    // become =3F, =5F, =3D and =09. "%" stays as it is. Index 24 gives UTF-8 words and index 25
    // gives UTF-16. A text its set cannot hold falls back to UTF-8.
    const struct {
        int index;
        QString text;
        QByteArray expected;
    } cases[] = {
        {0, QStringLiteral("Angebot"), "Angebot"},
        {0, QString(), ""},
        {0, QStringLiteral("a=b_c?"), "a=b_c?"}, // ASCII returns before any escaping
        {0, QStringLiteral("Grüße"), "=?ISO-8859-1?Q?Gr=FC=DFe?="},
        {0, QStringLiteral("Wer? Grüße aus Köln"), "=?ISO-8859-1?Q?Wer=3F_Gr=FC=DFe_aus_K=F6ln?="},
        {0, QStringLiteral("Preis_Liste für Sie"), "=?ISO-8859-1?Q?Preis=5FListe_f=FCr_Sie?="},
        {0, QStringLiteral("Rabatt=50% für Sie"), "=?ISO-8859-1?Q?Rabatt=3D50%_f=FCr_Sie?="},
        {0, QStringLiteral("Tab\tü"), "=?ISO-8859-1?Q?Tab=09=FC?="},
        {24, QStringLiteral("Grüße"), "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?="},
        // A text the set cannot hold goes in UTF-8, never with "?" for letters.
        {23, QStringLiteral("Grüße"), "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?="},
        {12, QStringLiteral("Köln"), "=?UTF-8?Q?K=C3=B6ln?="},
        {0, QStringLiteral("Γιώργος"), "=?UTF-8?Q?=CE=93=CE=B9=CF=8E=CF=81=CE=B3=CE=BF=CF=82?="},
        // ASCII stays ASCII in every set.
        {4, QStringLiteral("Hello"), "Hello"},
        {12, QStringLiteral("Brevora Test-Versand"), "Brevora Test-Versand"},
        {4, QStringLiteral("Привет"), "=?ISO-8859-5?B?v+DY0tXi?="},
        {13, QStringLiteral("中文"), "=?ISO-2022-CN?B?GyQpQQ5WUE5EDw==?="},
        {25, QStringLiteral("Hello"), "Hello"},
        {25, QStringLiteral("Grüße"), "=?UTF-16?B?/v8ARwByAPwA3wBl?="},
    };
    // Each row gets a fresh charset from charsetFor, so no row depends on the one before.
    for (const auto& c : cases)
        EXPECT_EQ(IsoQuotedPrintableEncode(charsetFor(c.index), c.text), c.expected) << c.text.toStdString();

    // With the third argument true only the word beyond ASCII is encoded. "Hallo " stays plain,
    // and the encoded word starts after the blank.
    EXPECT_EQ(IsoQuotedPrintableEncode(charsetFor(0), QStringLiteral("Hallo Grüße"), true),
              "Hallo =?ISO-8859-1?Q?Gr=FC=DFe?=");
}

// In a display name only letters, digits and !*+/- stay as they are; a
// subject keeps its lighter escaping.
TEST(HeaderWords, PhraseWordsEscapeSpecials)
{
    const MailCharset latin1 = charsetFor(0);
    const struct {
        QString text;
        QByteArray phrase;
    } cases[] = {
        {QStringLiteral("Jörg Meier (Einkauf)"), "=?ISO-8859-1?Q?J=F6rg_Meier_=28Einkauf=29?="},
        {QStringLiteral("Müller, \"Bau\" <GmbH> @ a.b; c:d [e] \\ f"),
         "=?ISO-8859-1?Q?M=FCller=2C_=22Bau=22_=3CGmbH=3E_=40_a=2Eb=3B_c=3Ad_=5Be=5D_=5C_f?="},
        {QStringLiteral("Zoë A-Z a+b*c/d!"), "=?ISO-8859-1?Q?Zo=EB_A-Z_a+b*c/d!?="},
        {QStringLiteral("Jörg=_?"), "=?ISO-8859-1?Q?J=F6rg=3D=5F=3F?="},
        {QStringLiteral("Meier (Einkauf)"), "Meier (Einkauf)"}, // ASCII: the caller quotes it
    };
    for (const auto& c : cases) {
        // WordPlace::Phrase escapes the specials of an address phrase, so "(" and ")" become =28
        // and =29. "," becomes =2C and "." becomes =2E.
        EXPECT_EQ(IsoQuotedPrintableEncode(latin1, c.text, false, WordPlace::Phrase), c.phrase) << c.text.toStdString();
    }
    // The default place keeps the parentheses literal: this is the lighter escaping a subject
    // gets.
    EXPECT_EQ(IsoQuotedPrintableEncode(latin1, QStringLiteral("Jörg Meier (Einkauf)")),
              "=?ISO-8859-1?Q?J=F6rg_Meier_(Einkauf)?=");
    // Twenty repeats are long enough to need several lines. No line may carry a raw "(" or ",",
    // which an address parser would take as a comment or as a list separator.
    const QByteArray lines = EncodedWordLines(latin1, QStringLiteral("Jörg (Einkauf), ").repeated(20), WordPlace::Phrase);
    EXPECT_FALSE(lines.contains('(') || lines.contains(',')) << lines.constData();
    // Removing CRLF unfolds the lines. The blanks left between adjacent encoded words are ignored
    // when decoding, so the repeated text comes back whole.
    EXPECT_EQ(decodeImport(QByteArray(lines).replace("\r\n", "")), QStringLiteral("Jörg (Einkauf), ").repeated(20));
}

// A value that needs encoding becomes words of at most 75 characters, cut
// between characters, on lines of at most 78 octets with the field name.
TEST(HeaderWords, EncodedValuesKeepWordsAndLinesShort)
{
    const struct {
        int index;
        QString value;
    } cases[] = {
        {24, QStringLiteral("Größenvergleich für Sie: ") + QStringLiteral("ä").repeated(176)}, // 201 characters
        {0, QStringLiteral("ü").repeated(300)},
        {12, QStringLiteral("日本語のテキスト").repeated(12)},
        {24, QStringLiteral("😀").repeated(40)},
    };
    for (const auto& c : cases) {
        const MailCharset cs = charsetFor(c.index);
        SCOPED_TRACE(cs.Prefs_CharSet.toStdString());
        // 9 is the length of "Subject: ". The first line carries the field name, so those
        // characters count against its limit.
        const QByteArray value = EncodeHeaderValue(cs, c.value, 9);
        // Prefixing the field name lets the first line be measured as it goes out.
        const QByteArrayList lines = ("Subject: " + value).split('\n');
        ASSERT_GT(lines.size(), 1);
        for (const QByteArray& line : lines) {
            // trimmed drops the CR and the folding blank. The blank is added back, so a
            // continuation line counts in full against kFoldedHeaderLine.
            EXPECT_LE(line.trimmed().size() + (line.startsWith(' ') ? 1 : 0), kFoldedHeaderLine) << line.constData();
            const QByteArray word = line.mid(line.indexOf("=?")).trimmed();
            EXPECT_LE(word.size(), kMaxEncodedWord);
            // A replacement character here would mean a word was cut inside a multi-byte
            // character. Each word must decode on its own.
            EXPECT_FALSE(decodeImport(word).contains(QChar::ReplacementCharacter)) << word.constData();
        }
        // Unfolding must give the value back character for character, including the 176 repeated
        // letters of the first row.
        EXPECT_EQ(decodeImport(QByteArray(value).replace("\r\n", "")), c.value);
    }
    // A short word stays one word on the line.
    EXPECT_EQ(EncodeHeaderValue(charsetFor(0), QStringLiteral("Grüße"), 9), "=?ISO-8859-1?Q?Gr=FC=DFe?=");
}

TEST(HeaderWords, OverlongLinesSplitIntoShortWords)
{
    const struct {
        int index;
        QString value;
    } cases[] = {
        {0, QStringLiteral("Grüße aus Köln ").repeated(80)},
        {0, QStringLiteral("a").repeated(1200)}, // pure ASCII, too long for one line
        {24, QStringLiteral("Größe 😀 ").repeated(100)}, // surrogate pairs never cut
        {12, QStringLiteral("日本語のテキストabc").repeated(60)}, // each word leaves the shift state
        {25, QStringLiteral("Grüße ").repeated(200)},
        {17, QStringLiteral("中文~邮件").repeated(200)},
    };
    for (const auto& c : cases) {
        const MailCharset cs = charsetFor(c.index);
        SCOPED_TRACE(cs.Prefs_CharSet.toStdString());
        // The 9 again stands for the length of "Subject: " on the first line.
        const QByteArray folded = EncodeHeaderValue(cs, c.value, 9);
        const QByteArrayList lines = folded.split('\n');
        ASSERT_GT(lines.size(), 1);
        // Splitting at LF leaves a CR on every line but the last. Every line but the first must
        // begin with the single folding blank. Both are stripped, so only the word itself is
        // measured and decoded.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray word = lines[i];
            if (i + 1 < lines.size()) {
                ASSERT_TRUE(word.endsWith('\r'));
                word.chop(1);
            }
            if (i > 0) {
                ASSERT_TRUE(word.startsWith(' '));
                word.remove(0, 1);
            }
            EXPECT_LE(word.size(), kMaxEncodedWord);
            // Every line is an encoded word in the chosen set. This holds even for the 1200-letter
            // ASCII row, which has no blank to fold at.
            EXPECT_TRUE(word.startsWith("=?" + cs.Prefs_CharSet.toLatin1() + "?")) << word.constData();
            // Each word alone is valid text in its set.
            EXPECT_FALSE(decodeImport(word).contains(QChar::ReplacementCharacter)) << word.constData();
        }
        // Readers unfold the line; the blanks between words are folding only.
        EXPECT_EQ(decodeImport(QByteArray(folded).replace("\r\n", "")), c.value);
    }
}

// Folding keeps every blank (unfolding gives the value back), puts no line
// over 998 octets, keeps to 78 where the blanks allow, and gives up only
// when a run without blanks is too long for any line.
TEST(HeaderWords, FoldingAtWhiteSpace)
{
    const struct {
        const char* name;
        QByteArray value;
        bool folds;
        // longestLine bounds the longest line, counting the 9 characters of the field name on the
        // first line. When folds is false, FoldAtWhiteSpace must return no value.
        qsizetype longestLine;
    } cases[] = {
        {"short", "kurzer Betreff", true, 23},
        {"words", QByteArray("Wort ").repeated(600) + "Ende", true, 78},
        {"double blanks and tabs", QByteArray("Wort  \tWort ").repeated(300) + "Ende", true, 78},
        {"one long run", QByteArray(500, 'a') + ' ' + QByteArray(600, 'b'), true, 601},
        {"trailing blanks stay on the last line", QByteArray("Wort ").repeated(300) + QByteArray(20, ' '), true, 78},
        {"run too long for a line", QByteArray(1200, 'a') + " b", false, 0},
        {"blanks alone", QByteArray(1200, ' '), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional stands for the cases where no folding keeps every line within 998
        // octets, as the last two rows expect.
        const std::optional<QByteArray> folded = FoldAtWhiteSpace(c.value, 9);
        ASSERT_EQ(folded.has_value(), c.folds);
        if (!folded)
            continue;
        // Unfolding is nothing but CRLF removal. Folding may only insert CRLF before an existing
        // blank; it must never add, drop or move one.
        EXPECT_EQ(QByteArray(*folded).replace("\r\n", ""), c.value);
        const QByteArrayList lines = folded->split('\n');
        qsizetype longest = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The line length counts octets without the CR, which every line but the last carries,
            // plus 9 for the field name on the first line. For "short" this gives 14 + 9 = 23.
            const qsizetype length = lines[i].size() - (i + 1 < lines.size() ? 1 : 0) + (i == 0 ? 9 : 0);
            longest = std::max(longest, length);
            if (i > 0) {
                EXPECT_TRUE(lines[i].startsWith(' ') || lines[i].startsWith('\t'));
            }
            // No line may hold white space alone, so a run of trailing blanks stays on the last
            // line together with text.
            EXPECT_FALSE(lines[i].trimmed().isEmpty()) << "a line of white space only";
        }
        EXPECT_LE(longest, c.longestLine);
    }
}

TEST(HeaderWords, ImportDecoding)
{
    const struct {
        QByteArray text;
        QString expected;
    } cases[] = {
        {"=?UTF-8?B?bWF4X211c3Rlcg==?=", QStringLiteral("max_muster")}, // "_" in B words is data
        {"=?ISO-8859-1?Q?Preis=5FListe_f=FCr_Sie?=", QStringLiteral("Preis_Liste für Sie")},
        {"=?iso-8859-1?q?J=FCrgen?= =?ISO-8859-1?Q?_M=FCller?=", QStringLiteral("Jürgen Müller")},
        {"Hans =?ISO-8859-1?Q?M=FCller?= (Vertrieb)", QStringLiteral("Hans Müller (Vertrieb)")},
        {"=?ISO-8859-1?Q?J=FCrgen", QStringLiteral("Jürgen")}, // unclosed word
        {"=?x-unknown?Q?abc?= =?UTF-8?X?abc?=", QStringLiteral("=?x-unknown?Q?abc?= =?UTF-8?X?abc?=")},
        {"=?koi8-r?B?8NLJ18XU?=", QStringLiteral("Привет")},
        {"=?HZ-GB-2312?Q?~{VPND~}?=", QStringLiteral("中文")},
        {"=?shift_jis?B?k/qWe4zq?=", QStringLiteral("日本語")},
        {"M\xFCller", QStringLiteral("Müller")}, // the text itself is Latin-1
        {"a=3Db", QStringLiteral("a=3Db")}, // no QP decoding asked for
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeImport(c.text), c.expected) << c.text.constData();

    // With the third flag set, the =3D outside any encoded word is decoded to "=".
    EXPECT_EQ(Internet_ISOStringDecode(QByteArray("a=3Db"), true, true, u"ISO-8859-1"), u"a=b");
    // With encoded-word decoding off, the word stays literal.
    EXPECT_EQ(Internet_ISOStringDecode(QByteArray("=?UTF-8?Q?a?="), false, false, u"ISO-8859-1"), u"=?UTF-8?Q?a?=");
    // An unknown text charset gives the quoted-printable decoding alone.
    EXPECT_EQ(Internet_ISOStringDecode(QByteArray("a=3Db"), true, false, u"no-such-set"), u"a=b");
    // This overload takes a QString and no charset argument. The "ö" already in the text is kept
    // as given, and only the word is decoded.
    EXPECT_EQ(Internet_ISOStringDecode(QStringLiteral("Jörg =?UTF-8?B?bWF4X211c3Rlcg==?="), true, false),
              u"Jörg max_muster");
}

// A second reader: Python's email package decodes what we write.
TEST(HeaderWords, ReadableByAnotherDecoder)
{
    // The run depends on python3 at this fixed path.
    BRV_REQUIRE_TOOL(QFile::exists(QStringLiteral("/usr/bin/python3")), "python3");
    const struct {
        int index;
        QString text;
    } cases[] = {
        {0, QStringLiteral("Preis_Liste für Sie? Rabatt=50%")},
        {25, QStringLiteral("Grüße 日本")},
        {17, QStringLiteral("中文~邮件")},
        {12, QStringLiteral("日本語のテキスト")},
        {4, QStringLiteral("Съешь же")},
    };
    for (const auto& c : cases) {
        // The word goes to Python as a command-line argument. decode_header splits it into byte
        // runs with their charsets, and make_header joins them. The result is written as UTF-8
        // bytes, so the comparison does not depend on the interpreter's locale.
        const QByteArray word = IsoQuotedPrintableEncode(charsetFor(c.index), c.text);
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys,email.header as h;"
                                 "sys.stdout.buffer.write(str(h.make_header(h.decode_header(sys.argv[1]))).encode())"),
                  QString::fromLatin1(word)});
        // Waits at most 20 seconds, so a hung interpreter fails the test instead of blocking it.
        ASSERT_TRUE(py.waitForFinished(20000));
        // Standard error goes into the failure message, so a Python traceback is visible.
        EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()), c.text)
            << word.constData() << py.readAllStandardError().constData();
    }
}
