// Whole runs through a strict real server: postfix refuses 8-bit data that
// the envelope did not announce and bare line feeds, so every format and
// character set the composer writes must be 7-bit clean with CRLF lines.
// What it delivers is read back by Python's email package in strict mode.
#include "RunFixtures.h"
#include "TestSupport.h"
#include "compose/InternetCharsets.h"
#include "engine/MailSender.h"
#include "peers/PostfixPeer.h"
#include "recipients/RecipientList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace engine;
using namespace peers;

namespace {

int charsetIndex(const char* name)
{
    for (const compose::CharsetEntry& entry : compose::CharsetMenu())
        if (qstrcmp(entry.name, name) == 0)
            return entry.index;
    ADD_FAILURE() << "no character set " << name;
    return 0;
}

// What a strict reader makes of a delivered file; empty when it finds a
// defect, 8-bit data, a bare line end or a line over 998 octets.
QJsonObject readBack(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {sourceDir() + QStringLiteral("/tests/compose/check_message.py"), file});
    p.waitForFinished(30000);
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << out.constData();
    return p.exitCode() == 0 ? QJsonDocument::fromJson(out).object() : QJsonObject();
}

// The server's reply to the end of a message whose DATA is `data`, sent
// without BODY=8BITMIME; empty when the dialogue broke off before.
QByteArray replyToData(quint16 port, const QByteArray& data)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    const auto reply = [&] {
        QByteArray line;
        while ((line.size() < 4 || line[3] != ' ') && (s.canReadLine() || s.waitForReadyRead(5000)))
            line = s.readLine();
        return line;
    };
    if (!s.waitForConnected(5000) || !reply().startsWith("220"))
        return {};
    for (const QByteArray& command : {QByteArray("EHLO client.test"), QByteArray("MAIL FROM:<anna@example.org>"),
                                      QByteArray("RCPT TO:<r0@example.org>"), QByteArray("DATA")}) {
        s.write(command + "\r\n");
        if (reply().isEmpty())
            return {};
    }
    s.write(data + "\r\n.\r\n");
    return reply();
}

// One postfix instance for the suite: its start costs seconds.
class PostfixPeerTest : public ::testing::Test {
protected:
    static void TearDownTestSuite()
    {
        delete s_postfix;
        s_postfix = nullptr;
    }
    void SetUp() override
    {
        BRV_REQUIRE_TOOL(postfixAvailable(), "postfix");
        if (!canRunPostfix())
            GTEST_SKIP() << "a private postfix instance needs root";
        if (!s_postfix)
            s_postfix = new PostfixPeer;
        ASSERT_TRUE(s_postfix->ready) << s_postfix->serverLog().toStdString();
    }
    static PostfixPeer* s_postfix;
};
PostfixPeer* PostfixPeerTest::s_postfix = nullptr;

} // namespace

// The server is as strict as the end-to-end test needs it to be.
TEST_F(PostfixPeerTest, RefusesUnannouncedEightBitDataAndBareLineFeeds)
{
    PostfixPeer& postfix = *s_postfix;

    const qsizetype before = postfix.messageFiles().size();
    EXPECT_TRUE(replyToData(postfix.port, "Subject: ok\r\n\r\nplain").startsWith("250 "));
    // Delivered before anything else is sent, so no later test counts it.
    EXPECT_TRUE(waitUntil([&] { return postfix.messageFiles().size() == before + 1; }, 10000));
    EXPECT_TRUE(replyToData(postfix.port, "Subject: Gr\xC3\xBC\xC3\x9F\r\n\r\nplain").startsWith("550 5.6.0"));
    if (postfix.forbidsBareNewline) {
        const QByteArray reply = replyToData(postfix.port, "Subject: ok\r\n\r\nbare\nline");
        EXPECT_TRUE(reply.startsWith("5")) << reply.constData() << postfix.serverLog().constData();
    }
}

TEST_F(PostfixPeerTest, EveryFormatAndCharacterSetPassesAStrictServer)
{
    PostfixPeer& postfix = *s_postfix;

    struct Charset {
        const char* name;
        QString first;
        QString last;
        QString greeting;
    };
    const Charset charsets[] = {
        {"ISO-8859-1", QStringLiteral("Jörg"), QStringLiteral("Müller"), QStringLiteral("Grüße aus Köln")},
        {"UTF-8", QStringLiteral("Zoë"), QStringLiteral("Łukasiewicz"), QStringLiteral("Grüße – ありがとう ✓")},
        {"ISO-2022-JP", QStringLiteral("太郎"), QStringLiteral("山田"), QStringLiteral("こんにちは、お元気ですか")},
    };
    struct Format {
        int index;
        QString (*body)(const QString& greeting);
    };
    const Format formats[] = {
        {0, [](const QString& g) { return g + QStringLiteral(", [Vorname]!\r\rZweite Zeile."); }},
        {1, [](const QString& g) {
             return g + QStringLiteral(", [Vorname]!\r<HTML><BODY><P>") + g + QStringLiteral(", [Vorname]!</P></BODY></HTML>");
         }},
        {2, [](const QString& g) { return QStringLiteral("<HTML><BODY><P>") + g + QStringLiteral(", [Vorname]!</P></BODY></HTML>"); }},
    };

    QStringList earlier = postfix.messageFiles(); // of the runs before
    for (const Charset& cs : charsets) {
        for (const Format& format : formats) {
            SCOPED_TRACE(std::string(cs.name) + " format " + std::to_string(format.index));
            DocumentRun run;
            run.prefs = withoutReport();
            run.prepare(postfix.port, 2);
            run.doc.characterSet = charsetIndex(cs.name);
            run.doc.mailFormat = MailFormat(format.index);
            run.doc.subject = cs.greeting + QStringLiteral(" [Vorname]");
            run.doc.body = format.body(cs.greeting);
            for (int row = 0; row < 2; ++row) {
                run.doc.recipientList.setCell(row, recipients::kFirstName, cs.first + QString::number(row));
                run.doc.recipientList.setCell(row, recipients::kLastName, cs.last);
            }
            run.sender->send(NormalRun, true);
            ASSERT_TRUE(waitUntil([&] { return run.ended > 0; }, 15000)) << run.doc.logText.toStdString();

            EXPECT_FALSE(run.doc.logText.contains(QStringLiteral("5.6.0"))) << run.doc.logText.toStdString();
            for (int row = 0; row < 2; ++row)
                EXPECT_EQ(run.doc.recipientList.status(row), recipients::kStatusSent) << run.doc.logText.toStdString();
            ASSERT_TRUE(waitUntil([&] { return postfix.messageFiles().size() >= earlier.size() + 2; }, 10000))
                << postfix.serverLog().toStdString();
            QStringList files = postfix.messageFiles();
            ASSERT_EQ(files.size(), earlier.size() + 2);
            for (const QString& file : earlier)
                files.removeOne(file);
            earlier += files;

            // This run's two messages, in either order.
            QStringList greeted;
            for (const QString& file : files) {
                const QJsonObject m = readBack(file);
                ASSERT_FALSE(m.isEmpty()) << file.toStdString();
                const QJsonObject headers = m[QStringLiteral("headers")].toObject();
                EXPECT_TRUE(headers[QStringLiteral("Subject")].toString().startsWith(cs.greeting + u' '))
                    << headers[QStringLiteral("Subject")].toString().toStdString();
                const QJsonArray parts = m[QStringLiteral("parts")].toArray();
                EXPECT_EQ(parts.size(), format.index == 1 ? 2 : 1);
                for (const QJsonValue& part : parts) {
                    const QJsonObject p = part.toObject();
                    EXPECT_EQ(p[QStringLiteral("charset")].toString().toUpper(), QString::fromLatin1(cs.name));
                    const QString text = p[QStringLiteral("text")].toString();
                    for (int row = 0; row < 2; ++row)
                        if (text.contains(cs.greeting + QStringLiteral(", ") + cs.first + QString::number(row) + u'!'))
                            greeted << QString::number(row);
                }
                EXPECT_TRUE(headers[QStringLiteral("To")].toString().contains(cs.last))
                    << headers[QStringLiteral("To")].toString().toStdString();
            }
            greeted.removeDuplicates();
            greeted.sort();
            EXPECT_EQ(greeted, QStringList({"0", "1"}));
        }
    }
}

// Another process binds the port between the fixture's choice and the
// master's start: the instance starts again on another port.
TEST_F(PostfixPeerTest, StartsOnAnotherPortWhenItsPortIsTakenMeanwhile)
{
    QTcpServer thief;
    ASSERT_TRUE(thief.listen(QHostAddress::LocalHost, 0));
    int offered = 0;
    PostfixPeer postfix([&] { return ++offered == 1 ? thief.serverPort() : SmtpSink::FreePort(); });
    ASSERT_TRUE(postfix.ready) << postfix.serverLog().toStdString();
    EXPECT_EQ(offered, 2);
    EXPECT_NE(postfix.port, thief.serverPort());
}
