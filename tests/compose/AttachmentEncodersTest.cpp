// The attachment encoders, each read back by a decoder that is not ours:
// uudecode for uuencode, hexbin for BinHex, binhex + hexbin for MacBinary
// (binhex reads MacBinary), and a small reader of the Apple formats below.
#include "compose/AttachmentEncoders.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <random>

namespace {

bool ToolAvailable(const char* tool)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

/// Runs `program` in `folder`; a failure names its output.
void RunTool(const QString& folder, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Stdout and stderr are merged so that a complaint on either channel lands in the output that
    // is checked below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Two minutes leaves room for the 5 MB sample; if the process does not finish, the fatal
    // assertion ends only this helper, not the calling test.
    ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    // The decoders report a CRC mismatch or a bad header on their output
    // without always failing, so any output counts as a complaint.
    const QByteArray output = process.readAll();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << output.toStdString();
    EXPECT_TRUE(output.isEmpty()) << program.toStdString() << ": " << output.toStdString();
}

// The label is shown through SCOPED_TRACE, so a failure inside the sample loop names the content
// that caused it.
struct Sample {
    const char* label;
    QByteArray bytes;
};

/// Contents that reach every branch of the encoders: empty, partial groups
/// and lines, exactly one uuencode line, every byte value, runs longer than
/// the run-length limit, runs of the run marker itself, and a 5 MB file.
std::vector<Sample> Samples()
{
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary.append(static_cast<char>(i));
    // After all 256 byte values come 300 equal bytes, four '\x90' bytes, three zero bytes, two
    // '\x90' bytes followed by an 'x', and a short run of 'B'.
    binary += QByteArray(300, 'A') + QByteArray(4, '\x90') + QByteArray(3, '\0') + "\x90\x90x" + QByteArray(2, 'B');
    // The first 600 bytes of each 4096-byte block repeat the value (i / 4096) % 7, and the rest
    // are random bytes. For example, i = 12298 lies in block 3 at offset 10 and holds 3, while i =
    // 5000 lies at offset 904 and is random.
    QByteArray large(5 * 1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same 5 MB on every run. random() is called only for non-run bytes,
    // because the conditional evaluates one branch.
    std::mt19937 random(17);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i % 4096 < 600 ? (i / 4096) % 7 : random() & 0xFF);
    // 14 bytes is not a multiple of three, so the last group is partial, while 57 bytes fills
    // exactly one uuencode line.
    return {{"empty", {}},
            {"one byte", "\x90"},
            {"14 bytes", "fourteen bytes"},
            {"57 bytes", QByteArray(57, '\x7f')},
            {"binary", binary},
            {"5 MB", large}};
}

// Overwrites the first eight Finder info bytes with type and creator and sets byte 8 to 1. The
// resource fork opens with a 1000-byte run of '\x90'.
macfile::MacFileInfo WithForkAndCodes()
{
    macfile::MacFileInfo mac;
    mac.finderInfo.replace(0, 8, "TEXTttxt");
    mac.finderInfo[8] = '\x01';
    mac.resourceFork = QByteArray(1000, '\x90') + "resource";
    return mac;
}

class Encoders : public ::testing::Test {
protected:
    // Each test gets its own temporary folder; within a test, every sample overwrites the same
    // file names.
    QTemporaryDir dir;

    /// Encodes `content` with `write` into `fileName` in the test folder.
    template <typename Write>
    void Encode(const QByteArray& content, const macfile::MacFileInfo& mac, const QString& fileName, Write&& write)
    {
        QBuffer data;
        data.setData(content);
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        attach::EncoderSource source;
        // The name contains a blank and the date is fixed in UTC, so the header checks in the
        // tests can compare against known values.
        source.name = QStringLiteral("Bericht Mai.txt");
        source.dataFork = &data;
        source.dataLength = content.size();
        source.mac = mac;
        source.modified = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        source.created = source.modified;
        // The QFile is closed when Encode returns, so the tool run afterwards sees every written
        // byte.
        QFile out(dir.filePath(fileName));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(write(source, out));
    }

    /// Decodes a BinHex file into its forks and MacBinary-style info header.
    void Unhex(const QString& fileName)
    {
        // Callers read the results back as out.data, out.rsrc and out.info in the test folder.
        RunTool(dir.path(), QStringLiteral("hexbin"), {QStringLiteral("-3"), QStringLiteral("-n"), QStringLiteral("out"), fileName});
    }

    QByteArray Read(const QString& fileName) { return readFile(dir.filePath(fileName)); }
};

TEST_F(Encoders, UuencodeDecodesToTheInput)
{
    BRV_REQUIRE_TOOL(ToolAvailable("uudecode"), "uudecode (sharutils)");
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.label);
        // WriteUuencode takes only the name, the data device and the output, so the Mac info
        // passed to Encode is not used here.
        Encode(sample.bytes, {}, QStringLiteral("a.uu"), [](const attach::EncoderSource& s, QIODevice& out) {
            return attach::WriteUuencode(s.name, *s.dataFork, out);
        });
        // "-o out" makes uudecode write to a fixed file instead of the name in the begin line,
        // which contains a blank.
        RunTool(dir.path(), QStringLiteral("uudecode"), {QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("a.uu")});
        EXPECT_EQ(Read(QStringLiteral("out")), sample.bytes);
        const QByteArray text = Read(QStringLiteral("a.uu"));
        EXPECT_TRUE(text.startsWith("begin 644 Bericht Mai.txt\n"));
        // The last encoded line is a single backquote, a zero-length line, followed by "end".
        EXPECT_TRUE(text.endsWith("\n`\nend\n"));
    }
}

TEST(UuencodeName, EscapesQuotesAndBlanksControlCharacters)
{
    // A quote and a backslash are each escaped with a backslash, while CR, LF, tab and \x01 each
    // become a single blank.
    EXPECT_EQ(attach::UuencodeName(QStringLiteral("a\"b\\c\rd\ne\tf\x01g.txt")), QByteArray("a\\\"b\\\\c d e f g.txt"));
    // Non-ASCII characters are not blanked; the name comes out as its UTF-8 bytes.
    EXPECT_EQ(attach::UuencodeName(QStringLiteral("Grüße.pdf")), QStringLiteral("Grüße.pdf").toUtf8());
}

TEST_F(Encoders, BinHexDecodesToBothForksAndTheCodes)
{
    BRV_REQUIRE_TOOL(ToolAvailable("hexbin"), "hexbin (macutils)");
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.label);
        Encode(sample.bytes, WithForkAndCodes(), QStringLiteral("a.hqx"), attach::WriteBinHex);
        Unhex(QStringLiteral("a.hqx"));
        EXPECT_EQ(Read(QStringLiteral("out.data")), sample.bytes);
        EXPECT_EQ(Read(QStringLiteral("out.rsrc")), WithForkAndCodes().resourceFork);
        // Bytes 65 to 72 of the MacBinary-style header hold the type and creator written by
        // WithForkAndCodes.
        EXPECT_EQ(Read(QStringLiteral("out.info")).mid(65, 8), QByteArray("TEXTttxt"));
        // Splitting on '\n' drops the line ends, so each encoded line may hold at most 64
        // characters.
        for (const QByteArray& line : Read(QStringLiteral("a.hqx")).split('\n'))
            EXPECT_LE(line.size(), 64);
    }
}

TEST_F(Encoders, MacBinaryDecodesToBothForksAndTheCodes)
{
    BRV_REQUIRE_TOOL(ToolAvailable("binhex") && ToolAvailable("hexbin"), "binhex and hexbin (macutils)");
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.label);
        Encode(sample.bytes, WithForkAndCodes(), QStringLiteral("a.bin"), attach::WriteMacBinary);
        // The MacBinary header is the first 128 bytes: the signature sits at 102, and the CRC over
        // bytes 0 to 123 is stored high byte first at 124 and 125.
        const QByteArray header = Read(QStringLiteral("a.bin")).left(128);
        EXPECT_EQ(header.mid(102, 4), QByteArray("mBIN"));
        const quint16 crc = attach::Crc16Xmodem(header.constData(), 124);
        EXPECT_EQ(static_cast<quint8>(header[124]), crc >> 8);
        EXPECT_EQ(static_cast<quint8>(header[125]), crc & 0xFF);
        // binhex reads MacBinary; its BinHex output is then taken apart as above.
        QProcess binhex;
        binhex.setWorkingDirectory(dir.path());
        // binhex writes its result to stdout, so only stderr is read back as the complaint, unlike
        // RunTool, which merges the two channels.
        binhex.setStandardOutputFile(dir.filePath(QStringLiteral("b.hqx")));
        binhex.start(QStringLiteral("binhex"), {QStringLiteral("a.bin")});
        ASSERT_TRUE(binhex.waitForFinished(120000));
        const QByteArray complaint = binhex.readAllStandardError();
        ASSERT_EQ(binhex.exitCode(), 0) << complaint.toStdString();
        EXPECT_TRUE(complaint.isEmpty()) << complaint.toStdString();
        Unhex(QStringLiteral("b.hqx"));
        EXPECT_EQ(Read(QStringLiteral("out.data")), sample.bytes);
        EXPECT_EQ(Read(QStringLiteral("out.rsrc")), WithForkAndCodes().resourceFork);
        EXPECT_EQ(Read(QStringLiteral("out.info")).mid(65, 8), QByteArray("TEXTttxt"));
    }
}

TEST(Crc16Xmodem, MatchesTheStandardCheckValue)
{
    // 0x31C3 is the published check value of CRC-16/XMODEM over the nine ASCII digits.
    EXPECT_EQ(attach::Crc16Xmodem("123456789", 9), 0x31C3);
}

/// The entries of an AppleSingle or AppleDouble file, read by the layout of
/// RFC 1740: magic, version, 16 filler bytes, a count, then id/offset/length.
struct AppleFile {
    quint32 magic = 0;
    quint32 version = 0;
    // Entries are keyed by entry id; a repeated id keeps the last descriptor read.
    std::map<quint32, QByteArray> entries;
};

// Reads `width` bytes most significant first. For example, 00 05 16 00 gives 0x00051600.
quint32 BigEndian(const QByteArray& bytes, qsizetype at, int width)
{
    quint32 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    return value;
}

AppleFile ReadAppleFile(const QByteArray& bytes)
{
    AppleFile file;
    file.magic = BigEndian(bytes, 0, 4);
    file.version = BigEndian(bytes, 4, 4);
    // The count sits at 24, after magic, version and the 16 filler bytes. Descriptors start at 26,
    // twelve bytes each, so entry 2 begins at 50.
    const quint32 count = BigEndian(bytes, 24, 2);
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype at = 26 + 12 * static_cast<qsizetype>(i);
        // mid stops at the end of the file, so an offset or length running past it yields a
        // shorter entry and a failed comparison.
        file.entries[BigEndian(bytes, at, 4)] = bytes.mid(BigEndian(bytes, at + 4, 4), BigEndian(bytes, at + 8, 4));
    }
    return file;
}

TEST_F(Encoders, AppleSingleAndDoubleHoldTheForksNameAndFinderInfo)
{
    const macfile::MacFileInfo mac = WithForkAndCodes();
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.label);
        Encode(sample.bytes, mac, QStringLiteral("a.as"), attach::WriteAppleSingle);
        const AppleFile single = ReadAppleFile(Read(QStringLiteral("a.as")));
        EXPECT_EQ(single.magic, 0x00051600u);
        EXPECT_EQ(single.version, 0x00020000u);
        // Entry ids used here: 1 data fork, 2 resource fork, 3 name, 8 dates, 9 Finder info.
        EXPECT_EQ(single.entries.at(1), sample.bytes);
        EXPECT_EQ(single.entries.at(2), mac.resourceFork);
        EXPECT_EQ(single.entries.at(3), QByteArray("Bericht Mai.txt"));
        EXPECT_EQ(single.entries.at(9), mac.finderInfo);
        // Dates count from 2000-01-01 UTC: 2024-05-01 12:00 is 767 880 000 s later.
        EXPECT_EQ(BigEndian(single.entries.at(8), 4, 4), 767880000u);

        Encode(sample.bytes, mac, QStringLiteral("a.ad"), [](const attach::EncoderSource& s, QIODevice& out) {
            // The AppleDouble header carries everything but the data fork, which the test below
            // confirms by checking that entry 1 is absent.
            return attach::WriteAppleDoubleHeader(s, out);
        });
        const AppleFile header = ReadAppleFile(Read(QStringLiteral("a.ad")));
        // The AppleDouble magic differs from the AppleSingle magic only in its last byte.
        EXPECT_EQ(header.magic, 0x00051607u);
        EXPECT_EQ(header.entries.count(1), 0u);
        EXPECT_EQ(header.entries.at(2), mac.resourceFork);
        EXPECT_EQ(header.entries.at(9), mac.finderInfo);
    }
}

TEST_F(Encoders, ADataForkShorterThanAnnouncedFails)
{
    QBuffer data;
    data.setData("short");
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    attach::EncoderSource source;
    source.name = QStringLiteral("x");
    source.dataFork = &data;
    // The source announces 100 bytes but the buffer holds 5, so the writer must return false when
    // the data fork runs out.
    source.dataLength = 100;
    QBuffer out;
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_FALSE(attach::WriteMacBinary(source, out));
}

} // namespace
