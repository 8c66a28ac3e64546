// The body encoder copies the encoding of lines it has learnt; whatever it
// learnt, it must give the bytes of encoding the whole text.
#include "TestSupport.h"

#include "compose/BodyEncoder.h"
#include "compose/QuotedPrintable.h"

#include <gtest/gtest.h>

using namespace compose;

TEST(BodyEncoder, LearntLinesGiveTheBytesOfTheWholeText)
{
    const QString learnt = QStringLiteral("<P>Weitere Informationen zu Produkten finden Sie auf unserer Seite.</P>");
    const QString longLine = QStringLiteral("Eine Zeile über sechsundsiebzig Zeichen, mit Umlauten äöü, Punkten. . . "
                                            "und einem Ende, das weich umbrochen wird: Ende.");
    const QString withBlank = QStringLiteral("Zeile mit Leerzeichen am Ende, gelernt   ");
    const QString period = QStringLiteral(".Punkt am Zeilenanfang einer gelernten Zeile");
    const QString japanese = QStringLiteral("日本語のテキスト、学習された行です。日本語のテキスト");
    // The run's texts: lines with a tag are not learnt.
    const QString source = learnt + u'\r' + longLine + u'\r' + withBlank + u'\r' + period + u'\r' + japanese
        + QStringLiteral("\rHallo [Vorname], eine Zeile mit Tag\r");

    // What messages hold after merging: learnt lines between others, at
    // either end, alone, after every kind of line end, as a prefix of a
    // longer line, and the empty lines and trailing line ends around them.
    const QString texts[] = {
        learnt,
        learnt + u'\r',
        u'\r' + learnt,
        learnt + QStringLiteral("\r\n") + longLine + u'\n' + withBlank + QStringLiteral("\n\r") + period,
        QStringLiteral("Hallo Jörg, eine Zeile mit Tag\r") + learnt + QStringLiteral("\r\rx\r") + learnt + QStringLiteral("\r\n"),
        learnt + QStringLiteral(" und mehr\r") + learnt + QStringLiteral("X\r") + learnt.left(20) + u'\r' + learnt,
        japanese + u'\r' + QStringLiteral("Ελληνικά und Русский") + u'\r' + japanese + QStringLiteral("\r\r\r"),
        QStringLiteral("\r\n\r\n") + longLine + QStringLiteral("\r\n\r\n"),
        QString(),
    };
    // Sets converted character by character, the UTF-8 fallback without a
    // converter, and sets whose lines cannot be encoded apart.
    for (const int index : {24, 0, 21, 4, 25, 12, 17}) {
        MailCharset cs;
        ASSERT_EQ(SetEncoding(cs, index), SetEncodingResult::Selected);
        for (const bool converter : {true, false}) {
            cs.hasConverter = converter;
            BodyEncoder encoder(cs);
            encoder.learnLines(source);
            encoder.learnLines(source); // learning a line twice changes nothing
            for (const QString& text : texts) {
                // ISO-2022-JP goes as 7-bit text: its lines with CRLF ends.
                const QString lfText = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
                const QByteArray expected = SendsSevenBit(cs)
                    ? QByteArray(ConvertString(cs, lfText).bytes()).replace("\n", "\r\n")
                    : QuotedPrintable::QuotedPrintableEncode(ConvertString(cs, text));
                EXPECT_EQ(encoder.encode(text), expected) << index << " converter " << converter << ": " << text.toStdString();
            }
        }
    }
}

TEST(BodyEncoder, NearIdenticalRowsStayApart)
{
    // Rows that differ only in a few characters after the start share their
    // key; each must come back as itself, also those past the few kept per key.
    MailCharset cs;
    SetEncoding(cs, 24);
    QString source;
    for (int i = 0; i < 12; ++i)
        source += QStringLiteral("<TR><TD>%1</TD><TD>Zeile mit festem Text</TD><TD>Ende</TD></TR>\r").arg(i, 4, 10, QLatin1Char('0'));
    BodyEncoder encoder(cs);
    encoder.learnLines(source);
    EXPECT_EQ(encoder.encode(source), QuotedPrintable::QuotedPrintableEncode(ConvertString(cs, source)));
}

// A 7-bit line over 998 octets is cut into pieces that each stand alone in
// the set (escape runs closed), so no line passes the limit.
TEST(BodyEncoder, SevenBitLinesKeepTheLimit)
{
    MailCharset cs;
    ASSERT_EQ(SetEncoding(cs, 12), SetEncodingResult::Selected);
    const QString line = QStringLiteral("日本語のテキストabc").repeated(100);
    const QByteArray encoded = BodyEncoder(cs).encode(line + QStringLiteral("\rEnde"));
    const QByteArrayList lines = encoded.split('\n');
    ASSERT_GT(lines.size(), 2);
    for (const QByteArray& l : lines) {
        EXPECT_LE(l.size(), kLongestSevenBitLine + 1);
        EXPECT_TRUE(std::all_of(l.cbegin(), l.cend(), [](char c) { return c > 0; }));
    }
    EXPECT_EQ(cs.ISOEncoding.decode(QByteArray(encoded).replace("\r\n", "")), line + QStringLiteral("Ende"));
}
