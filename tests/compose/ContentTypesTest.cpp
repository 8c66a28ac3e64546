/*
 * Checks how a content type is picked from a file name and a four-byte type code, and how such a
 * code is written as hex. The table traces the order of choice: a known last extension wins, then
 * the type code, then application/octet-stream. The second test checks the hex spelling of the
 * code.
 */
#include "compose/ContentTypes.h"

#include "TestSupport.h"

namespace {

TEST(ContentType, ExtensionFirstThenTypeCodeThenOctetStream)
{
    struct Case {
        const char* name;
        QByteArray typeCode;
        const char* expected;
    };
    const Case cases[] = {
        {"photo.JPG", QByteArray(4, '\0'), "image/jpeg"},         // extensions ignore case
        {"archiv.tar.gz", QByteArray(4, '\0'), "application/gzip"}, // only the last extension counts
        {"Z.Z", {}, "application/x-compress"},
        {"schema.XSD.xml", {}, "text/xml"},
        {"Angebot", "PDF ", "application/pdf"},                  // no "." at all
        {"notiz.unbekannt", "TEXT", "text/plain"},                 // unknown extension
        {"rechnung.pdf", "TEXT", "application/pdf"},               // the extension wins over the code
        {"liste.", "text", "text/plain"},                          // codes compare ignoring case
        {"paket.unbekannt", "SITx", "application/x-stuffit"},
        {"film", "VfW ", "video/x-msvideo"},
        {"daten", QByteArray(4, '\0'), "application/octet-stream"},
        {"daten.unbekannt", "????", "application/octet-stream"},
    };
    // The row's name goes into each failure message, so the broken row is named.
    for (const Case& c : cases)
        EXPECT_EQ(attach::GuessContentType(QString::fromUtf8(c.name), c.typeCode), QString::fromLatin1(c.expected))
            << c.name;
}

TEST(ContentType, MacSignatureIsUpperCaseHex)
{
    // Each byte becomes two upper-case hex digits, so four bytes always give eight characters: "T"
    // is 0x54, and the zero bytes of an empty code give "00".
    EXPECT_EQ(attach::MacSignatureHex("TEXT"), QByteArray("54455854"));
    EXPECT_EQ(attach::MacSignatureHex(QByteArray(4, '\0')), QByteArray("00000000"));
    EXPECT_EQ(attach::MacSignatureHex("SIT!"), QByteArray("53495421"));
}

} // namespace
