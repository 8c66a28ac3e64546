// Character-set menu, conversion into every set and the body encoding.
#include "TestSupport.h"

#include "compose/HeaderWords.h"
#include "compose/InternetCharsets.h"
#include "compose/QuotedPrintable.h"
#include "platform/Iconv.h"

#include <QSet>
#include <cerrno>
#include <gtest/gtest.h>
#include <iconv.h>

using namespace compose;
using QuotedPrintable::QuotedPrintableDecode;
using QuotedPrintable::QuotedPrintableEncode;

namespace {

MailCharset charsetFor(int index)
{
    MailCharset cs;
    EXPECT_EQ(SetEncoding(cs, index), SetEncodingResult::Selected) << index;
    return cs;
}

// Whether iconv converts `text` into `to` without a single refusal: the
// oracle for "the set can hold the sample", independent of the code under test.
bool holds(const QString& text, const char* to)
{
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == iconv_t(-1))
        return false;
    QByteArray in = text.toUtf8();
    char* src = in.data();
    size_t left = size_t(in.size());
    char buffer[4096];
    char* dst = buffer;
    size_t room = sizeof buffer;
    const bool ok = iconv(cd, &src, &left, &dst, &room) != size_t(-1);
    iconv_close(cd);
    return ok;
}

struct Sample {
    const char* language;
    QString text;
};

const std::vector<Sample>& samples()
{
    static const std::vector<Sample> s{
        {"German", QStringLiteral("Grüße aus Köln, Straße 1.5")},
        {"Polish", QStringLiteral("Zażółć gęślą jaźń")},
        {"Russian", QStringLiteral("Съешь же ещё этих булок")},
        {"Greek", QStringLiteral("Καλημέρα κόσμε")},
        {"Japanese", QStringLiteral("いろはにほへと 日本語のテキスト")},
        {"Chinese", QStringLiteral("中文邮件测试")},
        {"ChineseTraditional", QStringLiteral("中文郵件測試")},
    };
    return s;
}

// HZ holds what GB2312 (its iconv set) holds.
const char* oracleName(const CharsetEntry& e) { return e.iconvName; }

} // namespace

TEST(CharsetMenu, RowsIndicesAndLookups)
{
    const auto menu = CharsetMenu();
    ASSERT_EQ(menu.size(), 35u);
    QSet<int> indices;
    for (const CharsetEntry& e : menu) {
        indices.insert(e.index);
        const QString first = QString::fromUtf8(e.menuText).section(u' ', 0, 0);
        EXPECT_EQ(FindCharsetByMenuWord(first), &e) << e.menuText;
        EXPECT_EQ(FindCharsetByIndex(e.index), &e);
        EXPECT_TRUE(e.encoding().isValid()) << e.iconvName;
    }
    EXPECT_EQ(indices.size(), 35);
    for (int unused : {15, 20, 22, 26, 37, -1})
        EXPECT_EQ(FindCharsetByIndex(unused), nullptr) << unused;
    EXPECT_EQ(FindCharsetByMenuWord(u"Keine"), nullptr);
    EXPECT_STREQ(FindCharsetByMenuWord(u"x-euc-tw")->name, "EUC-TW");
    EXPECT_STREQ(FindCharsetByMenuWord(u"Shift-JIS")->name, "Shift_JIS");
    EXPECT_STREQ(menu[12].menuText, "ISO-8859-15 Europe (€)");
    EXPECT_EQ(menu[12].index, 50);
    EXPECT_STREQ(menu.back().name, "x-mac-thai");
}

TEST(CharsetMenu, SetEncodingFillsTheDocumentFields)
{
    MailCharset cs;
    EXPECT_EQ(SetEncoding(cs, 21), SetEncodingResult::Selected);
    EXPECT_EQ(cs.characterSet, 21);
    EXPECT_EQ(cs.Prefs_CharSet, u"Shift_JIS");
    EXPECT_EQ(cs.encodingLabel, u"Shift_JIS");
    EXPECT_FALSE(cs.Prefs_ASCIIbased);

    // An unused index changes nothing.
    EXPECT_EQ(SetEncoding(cs, 15), SetEncodingResult::UnknownIndex);
    EXPECT_EQ(cs.characterSet, 21);
    EXPECT_EQ(cs.Prefs_CharSet, u"Shift_JIS");

    EXPECT_EQ(SetEncoding(cs, 36), SetEncodingResult::Selected);
    EXPECT_EQ(cs.Prefs_CharSet, u"x-mac-thai");
    EXPECT_EQ(cs.ISOEncoding.iconvName(), "CP874");
    EXPECT_EQ(ConvertString(cs, QStringLiteral("ภาษาไทย")).bytes(), "\xC0\xD2\xC9\xD2\xE4\xB7\xC2");

    const Alert alert = EncodingInitFailAlert();
    EXPECT_EQ(alert.objectName, u"Dlg_AlertEncodingInitFail");
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
}

TEST(CharsetMenu, WithoutConverterTheTextGoesOutUnconverted)
{
    MailCharset cs = charsetFor(4);
    cs.hasConverter = false;
    EXPECT_EQ(ConvertString(cs, QStringLiteral("Грüße")).bytes(), QStringLiteral("Грüße").toUtf8());
}

TEST(CharsetLookup, InternetNames)
{
    using compose::Internet_CharsetToEncoding;
    EXPECT_EQ(Internet_CharsetToEncoding(u"x-mac-thai").iconvName(), "CP874");
    EXPECT_EQ(Internet_CharsetToEncoding(u"shift_jis").iconvName(), "CP932");
    EXPECT_EQ(Internet_CharsetToEncoding(u"hz-gb-2312").form(), TextEncoding::Form::Hz);
    EXPECT_EQ(Internet_CharsetToEncoding(u"UTF-16").form(), TextEncoding::Form::Utf16);
    EXPECT_EQ(Internet_CharsetToEncoding(u"KOI8-R").iconvName(), "KOI8-R"); // known to iconv, not in the menu
    EXPECT_EQ(Internet_CharsetToEncoding(u"no-such-set"), compose::SystemEncoding());
    EXPECT_EQ(Internet_CharsetToEncoding(u""), compose::SystemEncoding());
}

TEST(CharsetLookup, GuessEncodingOrDefault)
{
    using compose::GuessEncodingOrDefault;
    const struct {
        QByteArray bytes;
        QByteArray expected;
    } cases[] = {
        {"plain", "UTF-8"},
        {QStringLiteral("Grüße").toUtf8(), "UTF-8"},
        {"\x1B$BF|K\\\x1B(B", "ISO-2022-JP"},
        {"abc\x1B(Jdef", "ISO-2022-JP"},
        {"Gr\xFC\xDF" "e", "CP1252"},
        {"\xC3", "CP1252"}, // cut UTF-8 sequence
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuessEncodingOrDefault(c.bytes).iconvName(), c.expected) << c.bytes.toHex().constData();
}

// Every set, every sample: convert, quoted-printable, decode again; and the
// same sample as a header word through the import's decoder.
TEST(CharsetRoundTrip, EverySetEverySample)
{
    int held = 0;
    for (const CharsetEntry& e : CharsetMenu()) {
        const MailCharset cs = charsetFor(e.index);
        for (const Sample& s : samples()) {
            SCOPED_TRACE(std::string(e.name) + " / " + s.language);
            const QString body = s.text + QStringLiteral("\nZeile ~2\r\nEnde.");
            const QString expectedBody = s.text + QStringLiteral("\r\nZeile ~2\r\nEnde.");
            const bool fits = holds(s.text, oracleName(e));
            held += fits;

            const ConvertedText converted = ConvertString(cs, body);
            const QByteArray qp = QuotedPrintableEncode(converted);
            for (const QByteArray& line : qp.split('\n')) {
                EXPECT_LE(line.size(), 77) << line.constData(); // 76 + the CR
                for (char c : line)
                    EXPECT_TRUE(c == '\r' || (c >= 32 && c < 127)) << int(c);
            }
            const QString back = cs.ISOEncoding.decode(QuotedPrintableDecode(qp));
            if (fits) {
                EXPECT_EQ(back, expectedBody);
            } else {
                // Unheld characters become "?", and nothing after them is lost.
                EXPECT_TRUE(back.contains(u'?'));
                EXPECT_TRUE(back.endsWith(u"\r\nZeile ~2\r\nEnde.")) << back.toStdString();
            }

            // A header word names the set when the set holds the text, else
            // UTF-8: either way the reader gets the text back.
            EXPECT_EQ(CharactersOutside(cs, s.text).isEmpty(), fits);
            const QByteArray word = IsoQuotedPrintableEncode(cs, s.text);
            const bool q = !fits || (e.asciiBased && e.form != TextEncoding::Form::Utf16);
            EXPECT_TRUE(word.startsWith("=?" + QByteArray(fits ? e.name : "UTF-8") + (q ? "?Q?" : "?B?"))) << word.constData();
            EXPECT_EQ(compose::Internet_ISOStringDecode(word, true, false, u"ISO-8859-1"), s.text) << word.constData();
        }
    }
    // The oracle must not be vacuous: each sample fits several sets.
    EXPECT_GT(held, 40);
}

TEST(CharsetRoundTrip, SamplesFitTheirHomeSets)
{
    const struct {
        int index;
        size_t sample;
    } homes[] = {{0, 0}, {1, 1}, {28, 1}, {4, 2}, {31, 2}, {6, 3}, {32, 3}, {12, 4}, {21, 4}, {60, 4},
                 {13, 5}, {16, 5}, {17, 5}, {18, 6}, {19, 6}, {24, 4}, {25, 5}};
    for (const auto& h : homes) {
        const CharsetEntry* e = FindCharsetByIndex(h.index);
        EXPECT_TRUE(holds(samples()[h.sample].text, oracleName(*e))) << e->name;
    }
}

TEST(CharsetConversion, StatefulSetsStayInStepAfterASubstitute)
{
    // "€" is not in ISO-2022-JP: the "?" and the ASCII after it must be
    // written back in ASCII mode, not inside the kanji shift.
    const TextEncoding jis("ISO-2022-JP");
    const ConvertedText out = jis.encode(QStringLiteral("日本€abc"));
    EXPECT_EQ(out.bytes(), "\x1B$BF|K\\\x1B(B?abc");
    EXPECT_EQ(jis.decode(out.bytes()), u"日本?abc");
    const TextEncoding cn("ISO-2022-CN");
    EXPECT_EQ(cn.decode(cn.encode(QStringLiteral("中文€中")).bytes()), u"中文?中");
}

// The menu's sets without shift states convert character by character with
// remembered bytes; that must equal converting the whole text at once, for
// every character kind: ASCII (controls included), each sample's script,
// decomposed Vietnamese, Thai, characters beyond the BMP, lone surrogates
// and noncharacters.
TEST(CharsetConversion, CharacterByCharacterEqualsWholeText)
{
    QString text;
    for (char16_t c = 0; c < 128; ++c)
        text += QChar(c);
    for (const Sample& s : samples())
        text += s.text;
    text += QStringLiteral("Tiếng Việt có dấu, ภาษาไทย, 한국어, € ™ — e\u0301 😀 x");
    text += QChar(0xD800);
    text += QStringLiteral("a");
    text += QChar(0xDC00);
    text += QChar(0xFFFE);
    text += QChar(0xFFFF);
    text += QChar(0xD83D); // a high surrogate at the very end

    int checked = 0;
    for (const CharsetEntry& e : CharsetMenu()) {
        if (e.form != TextEncoding::Form::Iconv || QByteArray(e.iconvName).startsWith("ISO-2022"))
            continue;
        const QByteArray whole = charset::Encode(text, e.iconvName);
        // Twice: the second run takes every character from what the first remembered.
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ(e.encoding().encode(text).bytes(), whole) << e.name << " run " << run;
        // Short pieces and pieces that start inside an ASCII stretch.
        for (qsizetype at = 0; at < text.size(); at += 37) {
            const QString piece = text.mid(at, 45);
            EXPECT_EQ(e.encoding().encode(piece).bytes(), charset::Encode(piece, e.iconvName)) << e.name << " at " << at;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 30);
}

TEST(CharsetConversion, HzOnTopOfGb2312)
{
    const MailCharset cs = charsetFor(17);
    const struct {
        QString text;
        QByteArray hz;
    } cases[] = {
        {QStringLiteral("中文"), "~{VPND~}"},
        {QStringLiteral("a~b"), "a~~b"},
        {QStringLiteral("中a文"), "~{VP~}a~{ND~}"},
        {QStringLiteral("中\n文"), "~{VP~}\n~{ND~}"},
        {QStringLiteral("€中"), "?~{VP~}"},
        {QStringLiteral("~中~"), "~~~{VP~}~~"},
    };
    for (const auto& c : cases) {
        const ConvertedText out = ConvertString(cs, c.text);
        EXPECT_EQ(out.bytes(), c.hz) << c.text.toStdString();
        if (!c.text.contains(u'€')) {
            EXPECT_EQ(cs.ISOEncoding.decode(out.bytes()), c.text);
        }
    }
    // A reader's line continuation "~" LF joins lines.
    EXPECT_EQ(cs.ISOEncoding.decode("~{VP~}~\n~{ND~}"), u"中文");
}

TEST(QuotedPrintableBody, LineRules)
{
    const MailCharset latin1 = charsetFor(0);
    const QByteArray a75(75, 'a');
    const struct {
        QString text;
        QByteArray qp;
    } cases[] = {
        {QStringLiteral("1.5"), "1=2E5"},
        {QStringLiteral("a=b"), "a=3Db"},
        {QStringLiteral("Grüße"), "Gr=FC=DFe"},
        {QStringLiteral("a\rb\nc\r\nd\r\re"), "a\r\nb\r\nc\r\nd\r\n\r\ne"},
        {QStringLiteral("ends \nwith\t\nx y"), "ends=20\r\nwith=09\r\nx y"},
        {QStringLiteral("last blank "), "last blank=20"},
        {QStringLiteral("text\n"), "text\r\n"},
        // Exactly 76 fits; 77 needs a soft break after 75.
        {QString::fromLatin1(a75 + "b"), a75 + "b"},
        {QString::fromLatin1(a75 + "bc"), a75 + "=\r\nbc"},
        // An escape never straddles the soft break.
        {QString::fromLatin1(QByteArray(74, 'a')) + QStringLiteral("üü"), QByteArray(74, 'a') + "=\r\n=FC=FC"},
        {QString::fromLatin1(QByteArray(72, 'a')) + QStringLiteral("ü"), QByteArray(72, 'a') + "=FC"},
        // A period takes the three characters of its escape.
        {QString::fromLatin1(QByteArray(76, '.')), (QByteArray("=2E").repeated(25) + "=\r\n").repeated(3) + "=2E"},
        {QString::fromLatin1(a75 + "."), a75 + "=\r\n=2E"},
        {QString(), QByteArray()},
        // Long runs go sixteen bytes at a time: a tab inside one, a blank at
        // the end of the line, and an escape just before the break.
        {QString::fromLatin1(QByteArray(20, 'a') + '\t' + QByteArray(20, 'b') + ' '),
         QByteArray(20, 'a') + '\t' + QByteArray(20, 'b') + "=20"},
        {QString::fromLatin1(QByteArray(70, 'a') + "=bcdefgh"), QByteArray(70, 'a') + "=3Dbc=\r\ndefgh"},
        {QString::fromLatin1(QByteArray(16, 'x') + " yyy"), QByteArray(16, 'x') + " yyy"},
        // Plain bytes of a run reach column 73; the escape after them goes
        // to the next line.
        {QStringLiteral("x") + QStringLiteral("ä").repeated(19) + QStringLiteral("abcdefghijklmnoä more"),
         "x" + QByteArray("=E4").repeated(19) + "abcdefghijklmno=\r\n=E4 more"},
        {QString::fromLatin1(QByteArray(60, 'a') + "\r" + QByteArray(60, 'b') + ".\n"),
         QByteArray(60, 'a') + "\r\n" + QByteArray(60, 'b') + "=2E\r\n"},
    };
    for (const auto& c : cases) {
        const QByteArray qp = QuotedPrintableEncode(ConvertString(latin1, c.text));
        EXPECT_EQ(qp, c.qp) << c.text.toStdString();
    }
    // Long lines wrap and decode back to the same bytes.
    const QString longLine = QStringLiteral("ü ").repeated(100) + QStringLiteral("Ende.");
    const QByteArray qp = QuotedPrintableEncode(ConvertString(latin1, longLine));
    EXPECT_GT(qp.count("=\r\n"), 3);
    EXPECT_EQ(QuotedPrintableDecode(qp), ConvertString(latin1, longLine).bytes());
}

TEST(QuotedPrintableBody, Utf16IsEncodedByteForByte)
{
    const MailCharset cs = charsetFor(25);
    // Line ends become CRLF before conversion, and their bytes are escaped.
    const ConvertedText converted = ConvertString(cs, QStringLiteral("a\nb.\r"));
    EXPECT_EQ(converted.bytes(), QByteArray("\xFE\xFF\0a\0\r\0\n\0b\0.\0\r\0\n", 16));
    EXPECT_EQ(QuotedPrintableEncode(converted), "=FE=FF=00a=00=0D=00=0A=00b=00=2E=00=0D=00=0A");
    // One byte-order mark per converted piece, however long.
    const QString many = QStringLiteral("Zeile für Zeile\n").repeated(20);
    QByteArray qp = QuotedPrintableEncode(ConvertString(cs, many));
    EXPECT_EQ(qp.count("=FE=FF"), 1);
    EXPECT_FALSE(qp.replace("=\r\n", "").contains('\r')); // soft breaks only
    EXPECT_EQ(cs.ISOEncoding.decode(QuotedPrintableDecode(QuotedPrintableEncode(ConvertString(cs, many)))),
              QString(many).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

TEST(QuotedPrintableBody, DecodeLeavesMalformedEscapes)
{
    EXPECT_EQ(QuotedPrintableDecode("a=3db=\r\nc=\nd=ZZ=4"), "a=bcd=ZZ=4");
}
