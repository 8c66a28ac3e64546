// The POP3 log-in in memory: answers read out of received bytes, and whole
// dialogues against a scripted transport, without a socket.
#include "PopDocument.h"
#include "TestSupport.h"
#include "engine/ErrorTexts.h"
#include "engine/Pop3Conversation.h"
#include "engine/Pop3Reply.h"
#include "engine/Pop3Transport.h"

#include <QList>
#include <deque>
#include <gtest/gtest.h>
#include <optional>

using namespace engine;

namespace {

struct PopStep {
    QByteArray expect; ///< a prefix of the client's line; "<connect>" for the connection
    QByteArray reply;  ///< one read
};

// Plays a script for the log-in the way a server would, but on one event
// queue: the answer to a command arrives after the command's event is over.
class ScriptedPop3Transport : public Pop3Transport {
public:
    explicit ScriptedPop3Transport(QList<PopStep> script) : m_script(std::move(script)) {}

    void connectTo(const QString&, quint16, bool) override
    {
        m_open = true;
        m_events.push_back(std::nullopt); // the connection comes up
        play("<connect>");
    }
    void write(const QByteArray& bytes) override
    {
        if (!m_up)
            return;
        for (QByteArray line : bytes.split('\n')) {
            if (line.isEmpty())
                continue;
            line.chop(line.endsWith('\r') ? 1 : 0);
            lines.append(line);
            play(line);
        }
    }
    void close() override { m_open = m_up = false; }
    bool isOpen() const override { return m_open; }

    /// Delivers the events in order until there are none.
    void run()
    {
        while (!m_events.empty()) {
            const std::optional<QByteArray> event = m_events.front();
            m_events.pop_front();
            if (!m_open)
                continue;
            if (!event) {
                m_up = true;
                conversation->connected();
            } else {
                conversation->received(*event);
            }
        }
    }

    Pop3Conversation* conversation = nullptr;
    QList<QByteArray> lines; ///< the client's command lines, without CR LF
    QString failure;         ///< the first mismatch with the script

private:
    void play(const QByteArray& what)
    {
        if (m_pos >= m_script.size())
            return;
        const PopStep& step = m_script.at(m_pos);
        if (!what.startsWith(step.expect)) {
            if (failure.isEmpty())
                failure = QStringLiteral("step %1: expected \"%2\", got \"%3\"")
                              .arg(m_pos)
                              .arg(QString::fromUtf8(step.expect), QString::fromUtf8(what));
            return;
        }
        ++m_pos;
        m_events.push_back(step.reply);
    }

    QList<PopStep> m_script;
    qsizetype m_pos = 0;
    std::deque<std::optional<QByteArray>> m_events;
    bool m_open = false;
    bool m_up = false;
};

} // namespace

TEST(Pop3ReplyReader, TakesTheFirstAnswerAndDropsWhatCameWithIt)
{
    struct Case {
        const char* name;
        QList<QByteArray> reads;
        std::optional<QString> answer; // after the last read
        bool ok;
    } cases[] = {
        {"ok", {"+OK ready\r\n"}, QStringLiteral("+OK ready"), true},
        {"err in any case", {"-err no\r\n"}, QStringLiteral("-err no"), false},
        {"word alone", {"+OK\r\n"}, QStringLiteral("+OK"), true},
        {"split across reads", {"+O", "K rea", "dy\r", "\n"}, QStringLiteral("+OK ready"), true},
        {"no line end yet", {"+OK ready"}, std::nullopt, false},
        {"other lines skipped", {"* hello\r\nnoise\r\n+OK ready\r\n"}, QStringLiteral("+OK ready"), true},
        {"the word must stand alone", {"+OKAY\r\n-ERRATIC\r\n"}, std::nullopt, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Pop3ReplyReader reader;
        for (const QByteArray& read : k.reads)
            EXPECT_TRUE(reader.add(read));
        const std::optional<Pop3Answer> answer = reader.takeAnswer();
        ASSERT_EQ(answer.has_value(), k.answer.has_value());
        if (!answer)
            continue;
        EXPECT_EQ(answer->line, *k.answer);
        EXPECT_EQ(answer->ok, k.ok);
    }

    // A second answer in the same bytes was sent before our next command.
    Pop3ReplyReader reader;
    EXPECT_TRUE(reader.add("+OK ready\r\n+OK early\r\n"));
    ASSERT_TRUE(reader.takeAnswer());
    EXPECT_FALSE(reader.takeAnswer());
    // Beyond the limit everything held is dropped.
    EXPECT_FALSE(reader.add(QByteArray(ErrorTexts::kMaxReplyBytes + 1, 'x')));
    EXPECT_TRUE(reader.add("+OK\r\n"));
    ASSERT_TRUE(reader.takeAnswer());
}

// One dialogue per row: what the server answers, what the client must send,
// and how the log-in ends.
TEST(Pop3Conversation, DialoguesEndAsTheServerAnswers)
{
    struct Case {
        const char* name;
        Authentication auth;
        QString account, password;
        QList<PopStep> script;
        QList<QByteArray> sent;
        int loggedIn, refused;
        QStringList logged;
        QString status;
    };
    const QList<PopStep> bye{{"QUIT", "+OK bye\r\n"}};
    const QString kNoTimeStamp = QStringLiteral(
        "Fehler - Der POP3 Server nennt keinen APOP-Zeitstempel; ohne ihn wird das Paßwort nicht gesendet.");
    const QList<Case> cases{
        {"user and pass", Authentication::PopBeforeSmtp, "tim", "secret",
         QList<PopStep>{{"<connect>", "+OK ready\r\n"}, {"USER tim", "+OK\r\n"}, {"PASS secret", "+OK in\r\n"}} + bye,
         {"USER tim", "PASS secret", "QUIT"}, 1, 0,
         {"+OK ready\r> USER tim\r+OK\r> PASS ******\r+OK in\r> QUIT \r+OK bye\r"},
         "Verbindung getrennt vom POP3 server."},
        {"apop with the rfc time stamp", Authentication::ApopBeforeSmtp, "mrose", "tanstaaf",
         QList<PopStep>{{"<connect>", "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n"},
                         {"APOP mrose c4c9334bac560ecc979e58001b3e22fb", "+OK maildrop\r\n"}}
             + bye,
         {"APOP mrose c4c9334bac560ecc979e58001b3e22fb", "QUIT"}, 1, 0, {"> APOP mrose **********\r"},
         "Verbindung getrennt vom POP3 server."},
        // Without the server's fresh time stamp the digest would be the same
        // at every log-in: nothing is sent but QUIT.
        {"apop greeting without time stamp", Authentication::ApopBeforeSmtp, "tim", "secret",
         QList<PopStep>{{"<connect>", "+OK ready\r\n"}} + bye, {"QUIT"}, 0, 1, {}, kNoTimeStamp},
        {"apop time stamp without its closing bracket", Authentication::ApopBeforeSmtp, "tim", "secret",
         QList<PopStep>{{"<connect>", "+OK ready <1.2@x\r\n"}} + bye, {"QUIT"}, 0, 1, {}, kNoTimeStamp},
        // A second answer that came with the greeting answers nothing: the
        // server's own answer to USER counts, so a refused user gets no
        // password. Each piece is logged once.
        {"two answers in one read", Authentication::PopBeforeSmtp, "tim", "secret",
         QList<PopStep>{{"<connect>", "+OK ready\r\n+OK early\r\n"}, {"USER tim", "-ERR no such user\r\n"}}
             + bye,
         {"USER tim", "QUIT"}, 0, 1, {"+OK ready\r+OK early\r> USER tim\r-ERR no such user\r> QUIT \r"},
         "Error - -ERR no such user"},
        {"lines that are neither answer are skipped", Authentication::PopBeforeSmtp, "tim", "secret",
         QList<PopStep>{{"<connect>", "* hello\r\nnoise\r\n+OK ready\r\n"},
                         {"USER tim", "+OK\r\n"},
                         {"PASS secret", "NOTICE checking\r\n+OK in\r\n"}}
             + bye,
         {"USER tim", "PASS secret", "QUIT"}, 1, 0, {"* hello\rnoise\r+OK ready\r> USER tim\r"},
         "Verbindung getrennt vom POP3 server."},
        {"wrong password", Authentication::PopBeforeSmtp, "tim", "wrong",
         QList<PopStep>{{"<connect>", "+OK ready\r\n"},
                         {"USER tim", "+OK\r\n"},
                         {"PASS wrong", "-ERR [AUTH] Authentication failed.\r\n"}}
             + bye,
         {"USER tim", "PASS wrong", "QUIT"}, 0, 1, {"-ERR [AUTH] Authentication failed.\r> QUIT \r+OK bye\r"},
         "Error - -ERR [AUTH] Authentication failed."},
        {"line breaks and NUL never reach a command", Authentication::PopBeforeSmtp, "ti\r\nm", QStringLiteral("se\nc") + QChar(0) + "r\rt",
         QList<PopStep>{{"<connect>", "+OK ready\r\n"}, {"USER tim", "+OK\r\n"}, {"PASS secrt", "+OK\r\n"}} + bye,
         {"USER tim", "PASS secrt", "QUIT"}, 1, 0, {"> USER tim\r", "> PASS *****\r"},
         "Verbindung getrennt vom POP3 server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopDocument doc;
        doc.auth = c.auth;
        doc.account = c.account;
        doc.password = c.password;
        ScriptedPop3Transport server(c.script);
        Pop3Conversation pop(server, &doc, nullptr, TlsChoice::Off);
        server.conversation = &pop;
        pop.Connect();
        server.run();
        EXPECT_FALSE(pop.isOpen());
        EXPECT_TRUE(server.failure.isEmpty()) << server.failure.toStdString();
        EXPECT_EQ(server.lines, c.sent);
        EXPECT_EQ(doc.loggedIn, c.loggedIn);
        EXPECT_EQ(doc.refused, c.refused);
        EXPECT_TRUE(doc.everConnected);
        EXPECT_FALSE(doc.popConnected);
        EXPECT_EQ(doc.status, c.status);
        for (const QString& part : c.logged)
            EXPECT_TRUE(doc.log.contains(part)) << doc.log.toStdString();
        // Neither the password nor the APOP digest ever shows in the log.
        EXPECT_FALSE(doc.log.contains(QStringLiteral("PASS ") + c.password));
        for (const QByteArray& line : c.sent) {
            if (line.startsWith("APOP ")) {
                EXPECT_FALSE(doc.log.contains(QString::fromLatin1(line.split(' ').last())));
            }
        }
    }
}

