// The messages as they go after DATA: exact bytes where the layout matters,
// and read back by Python's email package (strict) for what a reader shows.
#include "TestSupport.h"
#include "compose/MessageComposer.h"
#include "compose/PreparedTexts.h"
#include "platform/EngineEnvironment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace compose;

namespace {
// The fixed time feeds both in.now and the EnvironmentScope clock. This keeps the Date header of
// the exact-byte test the same on every run.
const QDateTime kNow(QDate(2025, 3, 15), QTime(9, 45, 7), QTimeZone::utc());

personalise::DeliveryEntry entry(const QString& first, const QString& address, const QString& last = {},
                                 const QString& company = {})
{
    // Optional fields 1 to 20 are filled as "o1" to "o20", so any tag that reaches them shows a
    // known value.
    personalise::DeliveryEntry e{first, address, 0, last, company, {}};
    for (int i = 1; i <= 20; ++i)
        e.optional[size_t(i)] = QStringLiteral("o%1").arg(i);
    return e;
}

class Composer : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEncoding(snapshot.charset, 24); // UTF-8
        snapshot.senderName = QStringLiteral("Anna Berg");
        snapshot.senderAddress = QStringLiteral("anna@example.org");
        // With tags personalised, [Vorname] in subject and body is replaced by the recipient's
        // first name, as the exact test shows.
        snapshot.tags.personalised = true;
        for (int i = 1; i <= 20; ++i)
            snapshot.tags.optionalTagNames[size_t(i)] = QStringLiteral("Opt%1").arg(i);
        texts.Subject = QStringLiteral("Hallo [Vorname]");
        // Lines in the document text are split by a lone CR. The composer writes each as CRLF, and
        // "\r\r" becomes the empty line in the exact output.
        texts.Body = QStringLiteral("Liebe [Vorname],\r\rdies ist ein Test.");
    }

    QByteArray compose(const personalise::DeliveryEntry& recipient = entry(QStringLiteral("Jörg"), QStringLiteral("joerg@example.org"), QStringLiteral("Müller")),
                       std::shared_ptr<const PreparedTexts> prepared = {})
    {
        MessageInput in;
        in.snapshot = &snapshot;
        in.texts = &texts;
        // prepared stays null unless a test passes the per-run work, so by default every message
        // is worked out from scratch.
        in.prepared = std::move(prepared);
        // A single recipient in the list. The pointer below is then past it.
        in.entries = {recipient};
        in.pointer = 2; // past the recipient being written
        in.messageId = "<3159457.ABCDEFGH@example.org>";
        in.now = kNow;
        in.random = [] { return 0.0; }; // every boundary letter "A"
        // Only the bytes are returned. Tests that need charactersOutside call ComposeMessage
        // themselves.
        return ComposeMessage(in).data;
    }

    // What Python's strict reader makes of the message; empty on a defect.
    QJsonObject readBack(const QByteArray& message)
    {
        // The directory and its file are removed when readBack returns, which is after Python has
        // finished reading them.
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("m.eml")));
        f.open(QIODevice::WriteOnly);
        f.write(message);
        f.close();
        QProcess p;
        // The script prints a JSON object. The tests read these keys from it: multipart, headers,
        // parts (type, text, charset), longestHeaderLine and longestWordLine.
        p.start(QStringLiteral("/usr/bin/python3"), {sourceDir() + QStringLiteral("/tests/compose/check_message.py"), f.fileName()});
        p.waitForFinished(30000);
        const QByteArray out = p.readAllStandardOutput();
        // A non-zero exit fails the test with the script's output attached. Output that is not
        // JSON yields an empty object, which callers check with isEmpty.
        EXPECT_EQ(p.exitCode(), 0) << out.constData();
        return QJsonDocument::fromJson(out).object();
    }

    // As a fixture member it lasts for the whole test, so it covers every compose call. Members
    // are built in order, so it exists before snapshot and texts.
    EnvironmentScope clock{0.0, kNow};
    ComposeSnapshot snapshot;
    MessageTexts texts;
};
} // namespace

TEST_F(Composer, PlainTextMessageIsExact)
{
    // UTF-8 is set in SetUp, so "ö" becomes =C3=B6 in the Subject, the To name and the body. Each
    // CR of the text becomes CRLF, and the body ends with one more empty line.
    EXPECT_EQ(compose(), QByteArray("Date: Sat, 15 Mar 2025 09:45:07 +0000\r\n"
                                    "Mime-version: 1.0\r\n"
                                    "Subject: =?UTF-8?Q?Hallo_J=C3=B6rg?=\r\n"
                                    "From: Anna Berg <anna@example.org>\r\n"
                                    "To: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.org>\r\n"
                                    "Message-Id: <3159457.ABCDEFGH@example.org>\r\n"
                                    "Content-type: text/plain; charset=\"UTF-8\"; format=flowed\r\n"
                                    "Content-transfer-encoding: quoted-printable\r\n"
                                    "\r\n"
                                    "Liebe J=C3=B6rg,\r\n"
                                    "\r\n"
                                    "dies ist ein Test=2E\r\n"
                                    "\r\n"));
}

TEST_F(Composer, EveryFormatReadsBackAsTheDocumentSays)
{
    texts.Signature = QStringLiteral("Gruß, [Vorname]s Team");
    struct Case {
        int format;
        QString body;
        QString styledHtml;
        QString multipart;
        QStringList types;
        QStringList contains; // per part
    };
    // The rows cover each format. Format 1 takes the plain part from the text before the first
    // HTML tag and the HTML from the rest. With no text before the HTML, the plain part is made
    // from the HTML, and "&uuml;" shows as "ü". Format 2 wraps text without HTML in <HTML>. Format
    // 4 takes its HTML from StyledTextHTMLCode and its plain part from Body.
    const Case cases[] = {
        {0, texts.Body, {}, "text/plain", {"text/plain"}, {"Liebe Jörg,\n\ndies ist ein Test.\n\nGruß, Jörgs Team"}},
        {1, QStringLiteral("Hallo [Vorname]\r<HTML><BODY><P>Hallo&nbsp;[Vorname]</P></BODY></HTML>"), {},
         "multipart/alternative", {"text/plain", "text/html"}, {"Hallo Jörg", "<P>Hallo&nbsp;Jörg</P>"}},
        {1, QStringLiteral("\r\r<HTML><BODY><P>Nur HTML f&uuml;r [Vorname]</P></BODY></HTML>"), {},
         "multipart/alternative", {"text/plain", "text/html"}, {"Nur HTML für Jörg\n", "<P>Nur HTML f&uuml;r Jörg</P>"}},
        {2, QStringLiteral("<HTML><BODY>Hi [Vorname]</BODY></HTML>"), {}, "text/html", {"text/html"}, {"<HTML><BODY>Hi Jörg</BODY>"}},
        {2, QStringLiteral("kein Code"), {}, "text/html", {"text/html"}, {"<HTML>"}},
        {4, QStringLiteral("Styled [Vorname]"), QStringLiteral("<HTML><BODY><B>Styled [Vorname]</B></BODY></HTML>"),
         "multipart/alternative", {"text/plain", "text/html"}, {"Styled Jörg", "<B>Styled Jörg</B>"}},
    };
    for (const Case& c : cases) {
        snapshot.mailFormat = MailFormat(c.format);
        snapshot.StyledTextHTMLCode = c.styledHtml;
        snapshot.StyledTextSigCode = QStringLiteral("<I>[Vorname]</I>");
        texts.Body = c.body;
        const QJsonObject m = readBack(compose());
        ASSERT_FALSE(m.isEmpty()) << c.format;
        EXPECT_EQ(m[QStringLiteral("multipart")].toString(), c.multipart) << c.format;
        // 78 is the recommended header line length; the script reports the longest header line it
        // found.
        EXPECT_LE(m[QStringLiteral("longestHeaderLine")].toInt(), 78) << c.format;
        EXPECT_EQ(m[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString(), QStringLiteral("Hallo Jörg"));
        EXPECT_EQ(m[QStringLiteral("headers")].toObject()[QStringLiteral("To")].toString(),
                  QStringLiteral("Jörg Müller <joerg@example.org>"));
        const QJsonArray parts = m[QStringLiteral("parts")].toArray();
        ASSERT_EQ(parts.size(), c.types.size()) << c.format;
        for (int i = 0; i < parts.size(); ++i) {
            const QJsonObject part = parts[i].toObject();
            EXPECT_EQ(part[QStringLiteral("type")].toString(), c.types[i]) << c.format;
            EXPECT_TRUE(part[QStringLiteral("text")].toString().contains(c.contains[i]))
                << c.format << ": " << part[QStringLiteral("text")].toString().toStdString();
        }
    }
    // Format 4 puts the styled signature before the end tag of the body, in
    // whatever case that is written and wherever the encoding breaks the line.
    snapshot.mailFormat = MailFormat::StyledText;
    texts.Body = QStringLiteral("x");
    // Three spellings of the end tag: upper case, mixed-case "</Body>", and a line where 59 "y"
    // push "</BODY>" past the point where the encoded line breaks.
    for (const QString& styled : {QStringLiteral("<HTML><BODY>x</BODY></HTML>"), QStringLiteral("<html><body>x</Body></html>"),
                                  QStringLiteral("<HTML><BODY>") + QString(59, u'y') + QStringLiteral("x</BODY></HTML>")}) {
        snapshot.StyledTextHTMLCode = styled;
        const QJsonArray parts = readBack(compose())[QStringLiteral("parts")].toArray();
        ASSERT_EQ(parts.size(), 2);
        // contains is case-sensitive, so even for the "</Body>" source the end tag must read back
        // as "</BODY>". The signature follows an empty line and sits on its own line.
        EXPECT_TRUE(parts[1].toObject()[QStringLiteral("text")].toString().contains(QStringLiteral("x\n\n<I>Jörg</I>\n</BODY>")))
            << styled.toStdString();
    }
}

TEST_F(Composer, RecipientDataCannotAddHeaderLines)
{
    texts.Subject = QStringLiteral("Hallo [Vorname]");
    // A first name carrying CRLF and a whole header line. The header block, up to the first empty
    // line, must not gain a Bcc line, and Python's reader must not see one either.
    const QByteArray m = compose(entry(QStringLiteral("x\r\nBcc: evil@example.org"), QStringLiteral("r@example.org")));
    EXPECT_FALSE(m.left(m.indexOf("\r\n\r\n")).contains("\r\nBcc:"));
    const QJsonObject back = readBack(m);
    EXPECT_FALSE(back[QStringLiteral("headers")].toObject().contains(QStringLiteral("Bcc")));

    // Custom rows: a name with ":" or a blank is skipped, a value that
    // merges to nothing is left out, From is replaced, X- rows come after Reply-To.
    snapshot.CustomHeader = {{QStringLiteral("Bad Name"), QStringLiteral("v")},
                             {QStringLiteral("X-Kampagne"), QStringLiteral("[Vorname]")},
                             {QStringLiteral("Leer"), QStringLiteral("[Nachname]")},
                             {QStringLiteral("From"), QStringLiteral("Büro <buero@example.org>")},
                             {QStringLiteral("Organization"), QStringLiteral("ACME")}};
    snapshot.replyTo = QStringLiteral("antwort@example.org");
    // As asserted below, priority 0 is written "X-Priority: 1" and precedence 1 is written
    // "Precedence: Bulk".
    snapshot.priority = 0;
    snapshot.precedence = 1;
    const QByteArray h = compose(entry(QStringLiteral("Eva"), QStringLiteral("eva@example.org")));
    EXPECT_FALSE(h.contains("Bad Name"));
    EXPECT_FALSE(h.contains("Leer:"));
    // From appears once: the custom From row takes the place of the sender line and is not added
    // as a second one.
    EXPECT_EQ(h.count("\r\nFrom: "), 1);
    EXPECT_TRUE(h.contains("\r\nOrganization: ACME\r\n"));
    // Reply-To comes before the X- custom rows.
    EXPECT_LT(h.indexOf("Reply-To: antwort@example.org\r\n"), h.indexOf("X-Kampagne: Eva\r\n"));
    EXPECT_TRUE(h.contains("\r\nX-Priority: 1\r\n"));
    EXPECT_TRUE(h.contains("\r\nPrecedence: Bulk\r\n"));
}

TEST_F(Composer, RecipientValuesTakeNoPartInStatements)
{
    // The company is read through [[Firma]] inside IF. The first name "x <IF y" must stay text
    // after merging and must not open a statement.
    texts.Subject = QStringLiteral("Hallo [Vorname]<IF [[Firma]] = \"ACME\"> von ACME</IF>");
    texts.Body = QStringLiteral("Liebe(r) [Vorname],\r<IF [[Firma]] = \"ACME\">Sie sind Kunde.<ELSE>Willkommen.</IF>\rGruß");
    const QJsonObject m = readBack(compose(entry(QStringLiteral("x <IF y"), QStringLiteral("x@example.org"), {}, QStringLiteral("ACME"))));
    // The condition on the company "ACME" holds, so " von ACME" is added after the merged name.
    EXPECT_EQ(m[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString(), QStringLiteral("Hallo x <IF y von ACME"));
    // The IF and ELSE lines leave only the chosen branch, and the merged "<IF y" stays as plain
    // text in the body.
    EXPECT_EQ(m[QStringLiteral("parts")].toArray()[0].toObject()[QStringLiteral("text")].toString(),
              QStringLiteral("Liebe(r) x <IF y,\nSie sind Kunde.\nGruß\n\n"));
}

// A value is text wherever it goes: escaped in HTML, as it is in plain text,
// and compared as it is.
TEST_F(Composer, RecipientValuesAreTextInHtml)
{
    texts.Signature = QStringLiteral("Gruß");
    snapshot.StyledTextSigCode = QStringLiteral("<I>[Firma]</I>");
    // The company holds every character HTML escapes. The line below spells each one as it must
    // appear in the HTML part.
    const QString company = QStringLiteral("Meier <Bau> & \"Söhne\" O'Neil");
    const QString escaped = QStringLiteral("Meier &lt;Bau&gt; &amp; &quot;Söhne&quot; O&#39;Neil");
    // The condition with * against "<Bau>" holds for this raw value, so " baut" follows the
    // escaped name in the HTML part.
    const QString html = QStringLiteral("<HTML><BODY><P>[Firma]<IF [[Firma]] * \"<Bau>\"> baut</IF></P>\r</BODY></HTML>");
    struct Case {
        int format;
        QString body;
        QString styledHtml;
        QList<QPair<int, QString>> contains; // part index, text
    };
    const QString htmlPart = escaped + QStringLiteral(" baut</P>");
    // The rows cover each case. Format 2 is HTML only. Format 1 with a plain line gives the raw
    // company there. Format 1 with HTML alone makes the plain text from the HTML, raw company plus
    // " baut". Format 4 takes the plain part from Body, and its styled signature shows the company
    // escaped.
    const Case cases[] = {
        {2, html, {}, {{0, htmlPart}}},
        {1, QStringLiteral("[Firma]\r") + html, {}, {{0, company + QStringLiteral("\n")}, {1, htmlPart}}},
        {1, html, {}, {{0, company + QStringLiteral(" baut")}, {1, htmlPart}}},
        {4, QStringLiteral("[Firma]"), html,
         {{0, company + QStringLiteral("\n")}, {1, htmlPart}, {1, QStringLiteral("<I>") + escaped + QStringLiteral("</I>")}}},
    };
    for (const Case& c : cases) {
        snapshot.mailFormat = MailFormat(c.format);
        snapshot.StyledTextHTMLCode = c.styledHtml;
        texts.Body = c.body;
        const QJsonArray parts =
            readBack(compose(entry(QStringLiteral("Anna"), QStringLiteral("a@example.org"), {}, company)))[QStringLiteral("parts")].toArray();
        for (const auto& [part, text] : c.contains) {
            const QString shown = parts[part].toObject()[QStringLiteral("text")].toString();
            EXPECT_TRUE(shown.contains(text)) << c.format << ": " << shown.toStdString();
        }
    }
}

TEST_F(Composer, DisplayNamesAndDefaultTo)
{
    // A ":" is special in an address phrase, so From must quote the name.
    snapshot.senderName = QStringLiteral("Berg: Anna");
    const QByteArray quotedFrom = compose();
    EXPECT_TRUE(quotedFrom.contains("\r\nFrom: \"Berg: Anna\" <anna@example.org>\r\n"));
    // With no name, To holds only the address in angle brackets.
    EXPECT_TRUE(compose(entry(QString(), QStringLiteral("x@example.org"))).contains("\r\nTo: <x@example.org>\r\n"));
    // A name beyond ASCII that also holds parentheses gets the phrase escaping: =28 and =29.
    EXPECT_TRUE(compose(entry(QStringLiteral("Jörg"), QStringLiteral("x@example.org"), QStringLiteral("Meier (Einkauf)")))
                    .contains("\r\nTo: =?UTF-8?Q?J=C3=B6rg_Meier_=28Einkauf=29?= <x@example.org>\r\n"));

    // With personalisation off, To comes from defaultToHeader. A bare word becomes an empty group
    // such as "Kunden:;", and an address stays as written. A domain beyond ASCII is written in its
    // xn-- form. An empty value gives "Undisclosed-Recipients:;".
    snapshot.personalised = false;
    snapshot.tags.personalised = false;
    snapshot.defaultToHeader = QStringLiteral("Kunden");
    EXPECT_TRUE(compose().contains("\r\nTo: Kunden:;\r\n"));
    snapshot.defaultToHeader = QStringLiteral("liste@example.org");
    EXPECT_TRUE(compose().contains("\r\nTo: liste@example.org\r\n"));
    snapshot.defaultToHeader = QStringLiteral("Liste <liste@bücher.example>, b@c.example");
    EXPECT_TRUE(compose().contains("\r\nTo: Liste <liste@xn--bcher-kva.example>, b@c.example\r\n"));
    snapshot.defaultToHeader.clear();
    EXPECT_TRUE(compose().contains("\r\nTo: Undisclosed-Recipients:;\r\n"));
}

// Composing runs on the event loop of the connections: it must not give the
// loop a turn, or another message could start under the one being written.
TEST_F(Composer, ComposingLetsNoOtherEventRun)
{
    snapshot.mailFormat = MailFormat::TextAndHtml; // the plain part is made from the HTML
    // 2000 paragraphs make the conversion to plain text long, so any turn of the event loop during
    // it would run the queued call.
    texts.Body = QStringLiteral("<HTML><BODY>") + QStringLiteral("<P>Ein Wort an [Vorname]</P>\r").repeated(2000)
        + QStringLiteral("<PRE>a\rb</PRE></BODY></HTML>");
    QObject receiver;
    bool ran = false;
    // The call is only queued. It runs once posted events are processed.
    QMetaObject::invokeMethod(&receiver, [&ran] { ran = true; }, Qt::QueuedConnection);
    compose();
    // Still not run after compose, so composing processed no posted events. sendPostedEvents then
    // runs it, which shows the call really was queued.
    EXPECT_FALSE(ran);
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_TRUE(ran);
}

// The HTML start marker is encoded with the part it opens, so the part's
// first line keeps to 76 characters like every other.
TEST_F(Composer, HtmlStartMarkerCountsInTheFirstLine)
{
    // html starts without "<" because it is appended after "<!DOCTYPE ". The 60 "y" make the first
    // HTML line long enough that leaving the marker out of the count would push it past 76.
    const QString html = QStringLiteral("html><html><body><p>") + QString(60, u'y') + QStringLiteral("</p></body></html>");
    for (int format : {1, 2}) {
        snapshot.mailFormat = MailFormat(format);
        texts.Body = QStringLiteral("Hallo [Vorname]\r<!DOCTYPE ") + html;
        const QByteArray m = compose();
        const qsizetype from = m.indexOf("<!DOCTYPE ");
        ASSERT_GE(from, 0) << format;
        // Every line from the marker to the end of the message counts: 76 characters plus the CR
        // that splitting at LF leaves behind.
        for (const QByteArray& line : m.mid(from).split('\n'))
            EXPECT_LE(line.size(), 77) << format << ": " << line.constData(); // 76 + the CR
        const QJsonArray parts = readBack(m)[QStringLiteral("parts")].toArray();
        // In both formats the HTML part is the last one, and it must start with the marker and the
        // HTML as given.
        EXPECT_TRUE(parts[parts.size() - 1].toObject()[QStringLiteral("text")].toString().startsWith(QStringLiteral("<!DOCTYPE ") + html))
            << format;
    }
}

// A long display name that fits a line on its own but not with the address
// after it (or once quoted) goes out as encoded words on lines of their own.
TEST_F(Composer, LongDisplayNamesKeepTheLineLimit)
{
    const QString address = QStringLiteral("empfaenger.mit.einer.recht.langen.adresse@example.org");
    const struct {
        const char* name;
        QString first;
    } cases[] = {
        {"encoded word", QStringLiteral("Jörg ") + QStringLiteral("a").repeated(960)},
        {"quoted string", QStringLiteral("Meier (Bau) ") + QStringLiteral("\\").repeated(480)},
        {"plain ASCII", QStringLiteral("Meier ") + QStringLiteral("a").repeated(960)},
    };
    for (const auto& c : cases) {
        const QByteArray m = compose(entry(c.first, address));
        const QJsonObject back = readBack(m);
        EXPECT_FALSE(back.isEmpty()) << c.name;
        const QString to = back[QStringLiteral("headers")].toObject()[QStringLiteral("To")].toString();
        EXPECT_TRUE(to.endsWith(QStringLiteral("<") + address + u'>')) << c.name << ": " << to.toStdString();
        // The last 40 characters must survive, so the name is carried whole and not cut short.
        EXPECT_TRUE(to.contains(c.first.right(40))) << c.name << ": " << to.toStdString();
    }
}

// Hostile header texts: Python's strict reader takes every message (no
// line over 998 octets, no defect) and reads each value back as it was
// given; a header that cannot be written at all is left out.
TEST_F(Composer, EveryHeaderLineKeepsTheLimit)
{
    // 600 times "Wort " plus "Ende" is 3004 characters, so it must fold. solid is 3000 "x" without
    // a blank.
    const QString words = QStringLiteral("Wort ").repeated(600) + QStringLiteral("Ende");
    const QString solid(3000, u'x');
    const QString umlauts = QStringLiteral("Grüße aus Köln ").repeated(150) + QStringLiteral("Ende");
    // 200 addresses joined by ", ", so the list must fold between its items.
    const QString list = QStringList(200, QStringLiteral("liste@example.org")).join(QStringLiteral(", "));
    const QString longAddress = solid + QStringLiteral("@example.org");
    // A 76-character name. With ": " it fills 78 before any value, and the rows below expect it
    // kept. A 77-character name makes 79 and is dropped.
    const QString name76 = QStringLiteral("X-") + QString(74, u'n');
    struct Case {
        const char* name;
        std::function<void(ComposeSnapshot&, MessageTexts&, personalise::DeliveryEntry& recipient)> change;
        QString header;
        QString expected; // empty: the header is left out
    };
    const auto defaultTo = [](const QString& text) {
        return [text](ComposeSnapshot& s, MessageTexts&, personalise::DeliveryEntry&) {
            // Turning personalisation off makes To come from the given text.
            s.personalised = s.tags.personalised = false;
            s.defaultToHeader = text;
        };
    };
    const auto custom = [](const QString& name, const QString& value) {
        // Replaces all custom rows with this single one.
        return [name, value](ComposeSnapshot& s, MessageTexts&, personalise::DeliveryEntry&) { s.CustomHeader = {{name, value}}; };
    };
    // Rows expecting an empty value hold a 3000-character address with no blank to fold at; that
    // header is left out. A default To that is one such address falls back to
    // "Undisclosed-Recipients:;". A list without blanks reads back with ", " between its items.
    const Case cases[] = {
        {"subject of words", [&](ComposeSnapshot&, MessageTexts& t, personalise::DeliveryEntry&) { t.Subject = words; }, "Subject", words},
        {"subject without blanks", [&](ComposeSnapshot&, MessageTexts& t, personalise::DeliveryEntry&) { t.Subject = solid; }, "Subject", solid},
        {"subject beyond ASCII", [&](ComposeSnapshot&, MessageTexts& t, personalise::DeliveryEntry&) { t.Subject = umlauts; }, "Subject", umlauts},
        {"custom value of words", custom(QStringLiteral("Organization"), words), "Organization", words},
        {"X- value without blanks", custom(QStringLiteral("X-Kampagne"), solid), "X-Kampagne", solid},
        {"custom name of 3,000", custom(QString(3000, u'N'), QStringLiteral("v")), QString(3000, u'N'), {}},
        {"custom name of 76", custom(name76, QStringLiteral("v")), name76, "v"},
        {"custom name of 77", custom(name76 + u'n', QStringLiteral("v")), name76 + u'n', {}},
        {"reply-to list", [&](ComposeSnapshot& s, MessageTexts&, personalise::DeliveryEntry&) { s.replyTo = list; }, "Reply-To", list},
        {"reply-to of 3,000", [&](ComposeSnapshot& s, MessageTexts&, personalise::DeliveryEntry&) { s.replyTo = longAddress; }, "Reply-To", {}},
        {"sender name of words", [&](ComposeSnapshot& s, MessageTexts&, personalise::DeliveryEntry&) { s.senderName = words; }, "From",
         words + QStringLiteral(" <anna@example.org>")},
        {"sender address of 3,000", [&](ComposeSnapshot& s, MessageTexts&, personalise::DeliveryEntry&) { s.senderAddress = longAddress; }, "From", {}},
        {"long address in To", [&](ComposeSnapshot&, MessageTexts&, personalise::DeliveryEntry& r) { r = entry(QStringLiteral("Jörg"), longAddress); }, "To", {}},
        {"default To list", defaultTo(list), "To", list},
        {"default To list without blanks", defaultTo(QString(list).remove(u' ')), "To", list},
        {"default To group name", defaultTo(words), "To", words + QStringLiteral(":;")},
        {"default To of one address", defaultTo(longAddress), "To", QStringLiteral("Undisclosed-Recipients:;")},
    };
    // Baseline copies are restored before each row, so one row's change never leaks into the next.
    const ComposeSnapshot plainSnapshot = snapshot;
    const MessageTexts plainTexts = texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snapshot = plainSnapshot;
        texts = plainTexts;
        // The recipient is reset too, since a row may replace it.
        personalise::DeliveryEntry recipient = entry(QStringLiteral("Jörg"), QStringLiteral("joerg@example.org"));
        c.change(snapshot, texts, recipient);
        const QJsonObject headers = readBack(compose(recipient))[QStringLiteral("headers")].toObject();
        ASSERT_FALSE(headers.isEmpty());
        // An empty expected value means the header must be absent.
        if (c.expected.isEmpty())
            EXPECT_FALSE(headers.contains(c.header));
        else
            EXPECT_EQ(headers[c.header].toString(), c.expected);
    }
}

// A spam filter reads faults of construction as signs of spam: an encoded
// sender name that needed none, quoted-printable lines over 76, no
// Message-ID, a malformed date, text and HTML parts that say different
// things. No format may show one.
TEST_F(Composer, SpamFilterFindsNoFaultOfConstruction)
{
    const QString spamassassin = QStringLiteral("/usr/bin/spamassassin");
    BRV_REQUIRE_TOOL(QFile::exists(spamassassin), "spamassassin");
    // The paragraph is repeated three times, so the quoted-printable lines need soft breaks.
    const QString para = QStringLiteral("Liebe [Vorname], wir laden Sie herzlich zu unserem Sommerfest in Köln ein. ").repeated(3);
    struct Case {
        int format;
        QString body;
    };
    const Case cases[] = {
        {0, para + QStringLiteral("\r\rGrüße")},
        {1, para + QStringLiteral("\r<HTML><BODY><P>") + para + QStringLiteral("</P><P>Grüße</P></BODY></HTML>")},
        {2, QStringLiteral("<HTML><BODY><P>") + para + QStringLiteral("</P><P>Grüße</P></BODY></HTML>")},
    };
    // One mailbox file for all: the filter takes seconds to start.
    QByteArray mbox;
    for (const Case& c : cases) {
        snapshot.mailFormat = MailFormat(c.format);
        // X-Format tags each message with its format, so its verdict can be matched later.
        snapshot.CustomHeader = {{QStringLiteral("X-Format"), QString::number(c.format)}};
        // A sender name with "ä" must be encoded; it must not be encoded more than needed.
        snapshot.senderName = QStringLiteral("Anna Bärg");
        texts.Subject = QStringLiteral("Einladung für [Vorname]");
        texts.Body = c.body;
        // Each message becomes an mbox entry: a "From " separator line, LF line ends and a
        // trailing empty line.
        mbox += "From anna@example.org Sat Mar 15 09:45:07 2025\n" + compose().replace("\r\n", "\n") + "\n";
    }
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("all.mbox")), mbox);
    QProcess p;
    p.setStandardInputFile(dir.filePath(QStringLiteral("all.mbox")));
    // Local rules only, and no user settings (nor a folder made for them).
    p.start(spamassassin, {"-x", "-L", "--mbox"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput();

    // Each message's verdict (its "X-Spam-Status" header with the folded
    // lines after it) by the format its own header names; the filter does
    // not keep the order of the file.
    QMap<QByteArray, QByteArray> verdicts;
    QByteArray format, verdict;
    bool inVerdict = false;
    // keep stores the verdict collected so far under its message's format and then clears both.
    // Before the first message the format is empty, so nothing is stored.
    const auto keep = [&] {
        if (!format.isEmpty())
            verdicts[format] = verdict;
        format.clear();
        verdict.clear();
    };
    for (const QByteArray& line : out.split('\n')) {
        // A separator line starts the next message, so the one before it is stored.
        if (line.startsWith("From anna@example.org "))
            keep();
        // A verdict begins at X-Spam-Status and continues over the following lines that start with
        // a tab or a blank. Any other line ends it.
        inVerdict = line.startsWith("X-Spam-Status:") || (inVerdict && (line.startsWith('\t') || line.startsWith(' ')));
        if (inVerdict)
            verdict += line;
        if (line.startsWith("X-Format: "))
            format = line.mid(10);
    }
    // Stores the last message, which no separator follows.
    keep();
    // Three formats give three entries. Fewer means a message was lost or its X-Format was not
    // found.
    ASSERT_EQ(verdicts.size(), 3) << out.constData();
    for (auto it = verdicts.begin(); it != verdicts.end(); ++it)
        for (const char* rule : {"FROM_EXCESS_BASE64", "MIME_QP_LONG_LINE", "MISSING_MID", "INVALID_DATE", "MPART_ALT_DIFF"})
            EXPECT_FALSE(it.value().contains(rule)) << "format " << it.key().constData() << ": " << it.value().constData();
}

TEST_F(Composer, WorkDoneOncePerRunServesEveryRecipient)
{
    // What is worked out once when a run starts must hold nothing of the
    // first recipient: each message comes out as if made on its own.
    const QString line = QStringLiteral("<P>Eine Zeile ohne Tag, die für jeden Empfänger gleich bleibt.</P>\r");
    // The IF on [Vorname] makes part of the text differ per recipient while the repeated line
    // stays the same. Anything left over from Eva would show in Jörg's message.
    texts.Body = QStringLiteral("Hallo [Vorname]\r<HTML><BODY>\r") + line + line
        + QStringLiteral("<IF [Vorname] = \"Eva\">Für Eva\r<ELSE>Für alle\r</IF>") + line + QStringLiteral("</BODY></HTML>");
    texts.Signature = QStringLiteral("Gruß, [Firma]");
    snapshot.StyledTextHTMLCode = texts.Body;
    snapshot.StyledTextSigCode = QStringLiteral("<I>Gruß, [Firma]</I>\r") + line;
    const personalise::DeliveryEntries recipients{entry(QStringLiteral("Eva"), QStringLiteral("eva@example.org"), {}, QStringLiteral("ACME")),
                                 entry(QStringLiteral("Jörg"), QStringLiteral("j@example.org"), QStringLiteral("Müller"))};
    const struct {
        int format;
        int charset;
    } runs[] = {{1, 24}, {1, 0}, {1, 25}, {2, 24}, {0, 24}, {4, 24}};
    for (const auto& run : runs) {
        snapshot.mailFormat = MailFormat(run.format);
        SetEncoding(snapshot.charset, run.charset);
        // PreparedTexts is built once per run from the current snapshot and texts, and shared by
        // both recipients.
        const auto prepared = std::make_shared<const PreparedTexts>(snapshot, texts);
        for (const personalise::DeliveryEntry& r : recipients) {
            const QByteArray alone = compose(r);
            // With the prepared texts, each message must equal byte for byte the one made without
            // them.
            EXPECT_EQ(compose(r, prepared), alone) << "format " << run.format << ", set " << run.charset;
        }
    }
}

TEST(ComposerParts, DateAndBoundary)
{
    // The day has no leading zero, the time fields have two digits each, and the offset is written
    // as a sign and four digits.
    EXPECT_EQ(Date_EncodeInternetDate(QDateTime(QDate(2023, 3, 5), QTime(7, 4, 9), QTimeZone::utc())),
              QByteArray("Sun, 5 Mar 2023 07:04:09 +0000"));
    // -(3 * 3600 + 1800) seconds is three and a half hours west, written -0330.
    EXPECT_EQ(Date_EncodeInternetDate(QDateTime(QDate(2023, 3, 5), QTime(7, 4, 9), QTimeZone(-(3 * 3600 + 1800)))),
              QByteArray("Sun, 5 Mar 2023 07:04:09 -0330"));
    int n = 0;
    // The random source returns (n + 0.999) / 25 for n cycling over 0 to 24. The expected letters
    // run A to P in call order. The digits after BOUNDARY_ follow the month, day, hour and minute
    // of the given time, with the hour written without a leading zero.
    const QByteArray b = NewBoundary(QDateTime(QDate(2024, 12, 31), QTime(8, 45)), [&] { return (n++ % 25) / 25.0 + 0.999 / 25; });
    EXPECT_TRUE(b.startsWith("--=BOUNDARY_1231845_ABCD_EFGH_IJKL_MNOP")) << b.constData();
}

// Every set and body shape: the message is 7-bit, has no defect for a
// lenient or a strict reader, keeps its encoded words on lines within 78
// octets, and
// shows the subject and the names as they were typed, whether or not the
// document's set holds them.
TEST_F(Composer, MessagesReadBackCleanInEverySet)
{
    const struct {
        int charset;
        int format;
        QString subject;
        QString first;
        QString last;
    } cases[] = {
        {0, 1, QStringLiteral("Grüße aus Köln"), QStringLiteral("Γιώργος"), QStringLiteral("Παπαδόπουλος")},
        {12, 0, QStringLiteral("Brevora Test-Versand"), QStringLiteral("Jörg"), QStringLiteral("Köln")},
        {12, 1, QStringLiteral("日本語のお知らせ"), QStringLiteral("太郎"), QStringLiteral("山田")},
        {24, 1, QStringLiteral("Größenvergleich für Sie: ") + QStringLiteral("ä").repeated(176), QStringLiteral("Jörg"), {}},
        {23, 0, QStringLiteral("Grüße"), QStringLiteral("Dr. med. Anna"), QStringLiteral("Weber")},
        {25, 1, QStringLiteral("Grüße"), QStringLiteral("Jörg"), QStringLiteral("Müller")},
        {4, 1, QStringLiteral("Привет, мир"), QStringLiteral("Иван"), QStringLiteral("Петров")},
        {17, 0, QStringLiteral("中文邮件"), QStringLiteral("王"), QStringLiteral("小明")},
    };
    for (const auto& c : cases) {
        SetEncoding(snapshot.charset, c.charset);
        SCOPED_TRACE(snapshot.charset.Prefs_CharSet.toStdString() + " / format " + std::to_string(c.format));
        snapshot.mailFormat = MailFormat(c.format);
        texts.Subject = c.subject;
        texts.Body = c.format == 1 ? QStringLiteral("Hallo [Vorname]\r<HTML><BODY><P>Hallo [Vorname]</P></BODY></HTML>")
                                   : QStringLiteral("Hallo [Vorname]");
        // One recipient per row, so each set is tried with names it may or may not hold.
        const QByteArray message = compose(entry(c.first, QStringLiteral("jo@example.org"), c.last));
        const QJsonObject m = readBack(message);
        ASSERT_FALSE(m.isEmpty()) << message.constData();
        const QJsonObject headers = m[u"headers"].toObject();
        EXPECT_EQ(headers[u"Subject"].toString(), c.subject);
        const QString name = (c.first + u' ' + c.last).trimmed();
        // A "." in the name, as in "Dr. med.", makes it a quoted string in To, so the expectation
        // adds the quotes.
        EXPECT_EQ(headers[u"To"].toString(), (name.contains(u'.') ? u'"' + name + u'"' : name) + QStringLiteral(" <jo@example.org>"));
        // The script reports the longest line that holds an encoded word.
        EXPECT_LE(m[u"longestWordLine"].toInt(), 78);
        // Whenever a boundary appears, the message must also hold the phrase "unterstuetzt,
        // werden".
        EXPECT_FALSE(message.contains("BOUNDARY") && !message.contains("unterstuetzt, werden"));
    }
}

// A recipient whose text the document's set cannot hold gets the message in
// UTF-8, declared so; the others get it in the document's set.
TEST_F(Composer, TextOutsideTheSetGoesInUtf8ForThatRecipient)
{
    const struct {
        int charset;
        int format;
        QString first;
        QString outside;
        const char* declared;
    } cases[] = {
        {0, 0, QStringLiteral("Jörg"), {}, "ISO-8859-1"},
        {0, 0, QStringLiteral("Γιώργος"), QStringLiteral("Γιώργος"), "UTF-8"},
        {12, 0, QStringLiteral("Köln"), QStringLiteral("ö"), "UTF-8"},
        {0, 1, QStringLiteral("Ωmega"), QStringLiteral("Ω"), "UTF-8"},
        {0, 2, QStringLiteral("Ωmega"), QStringLiteral("Ω"), "UTF-8"},
    };
    for (const auto& c : cases) {
        SetEncoding(snapshot.charset, c.charset);
        snapshot.mailFormat = MailFormat(c.format);
        SCOPED_TRACE(snapshot.charset.Prefs_CharSet.toStdString() + " / " + c.first.toStdString());
        texts.Body = c.format == 0 ? QStringLiteral("Hallo [Vorname]")
                                   : QStringLiteral("Hallo [Vorname]\r<HTML><BODY>Hallo [Vorname]</BODY></HTML>");
        // Format 2 keeps only the HTML, from the first "<" on.
        if (c.format == 2)
            texts.Body = texts.Body.mid(texts.Body.indexOf(u'<'));
        MessageInput in;
        in.snapshot = &snapshot;
        in.texts = &texts;
        in.entries = {entry(c.first, QStringLiteral("jo@example.org"))};
        in.pointer = 2;
        in.messageId = "<1.A@example.org>";
        in.now = kNow;
        in.random = [] { return 0.0; };
        const ComposedMessage message = ComposeMessage(in);
        // charactersOutside lists what the set could not hold: the whole Greek name for Latin-1,
        // only "ö" for index 12, and nothing when everything fits.
        EXPECT_EQ(message.charactersOutside, c.outside);
        const QJsonObject m = readBack(message.data);
        for (const QJsonValue part : m[u"parts"].toArray()) {
            // Every part declares the same charset, in any letter case.
            EXPECT_EQ(part[u"charset"].toString().toUpper(), QString::fromLatin1(c.declared));
            EXPECT_TRUE(part[u"text"].toString().contains(QStringLiteral("Hallo ") + c.first))
                << part[u"text"].toString().toStdString();
        }
    }
}

// What a reader gets from the text parts: the signature separator with its
// blank, format=flowed lines stuffed, soft breaks of the text made from HTML
// with their blank, UTF-16 without stray characters, ISO-2022-JP as 7bit.
TEST_F(Composer, TextPartsReadBackAsWritten)
{
    texts.Signature = QStringLiteral("-- \rAnna");
    const QString words = QStringLiteral("Wort ").repeated(30).trimmed();
    const struct {
        int charset;
        int format;
        QString body;
        QString text;         // in the plain part as the reader decodes it
        const char* encoding; // its Content-transfer-encoding
        bool whole;           // the text is the whole part
    } cases[] = {
        {24, 0, QStringLiteral(" eingerückt\r>zitiert\rFrom here\rFromage"),
         QStringLiteral("  eingerückt\n >zitiert\n From here\nFromage\n\n-- \nAnna\n"), "quoted-printable", false},
        {24, 1, QStringLiteral("<HTML><BODY><P>") + words + QStringLiteral("</P></BODY></HTML>"),
         QStringLiteral("\n") + QStringLiteral("Wort ").repeated(14) + u'\n' + QStringLiteral("Wort ").repeated(14) + u'\n'
             + QStringLiteral("Wort Wort\n"), "quoted-printable", false},
        // UTF-16 ends where its text ends: no line end of the MIME layout is read as text.
        {25, 0, QStringLiteral("Grüße\rZeile 2"), QStringLiteral("Grüße\nZeile 2\n\n-- \nAnna"), "quoted-printable", true},
        {25, 1, QStringLiteral("Grüße\r<HTML><BODY>Grüße</BODY></HTML>"), QStringLiteral("Grüße\n\n\n-- \nAnna"), "quoted-printable", true},
        {12, 0, QStringLiteral("日本語のテキスト.\r=2E"), QStringLiteral("日本語のテキスト.\n=2E\n\n-- \nAnna\n"), "7bit", false},
    };
    for (const auto& c : cases) {
        SetEncoding(snapshot.charset, c.charset);
        snapshot.mailFormat = MailFormat(c.format);
        SCOPED_TRACE(snapshot.charset.Prefs_CharSet.toStdString() + " / format " + std::to_string(c.format));
        texts.Body = c.body;
        const QByteArray message = compose();
        // The plain part always declares its set and format=flowed, followed by the row's transfer
        // encoding.
        EXPECT_TRUE(message.contains("text/plain; charset=\"" + snapshot.charset.Prefs_CharSet.toLatin1()
                                     + "\"; format=flowed\r\nContent-transfer-encoding: " + c.encoding + "\r\n"));
        const QJsonObject m = readBack(message);
        const QJsonArray parts = m[u"parts"].toArray();
        ASSERT_FALSE(parts.isEmpty()) << message.constData();
        const QString text = parts[0][u"text"].toString();
        EXPECT_TRUE(c.whole ? text == c.text : text.contains(c.text)) << text.toStdString();
        for (const QJsonValue part : parts)
            EXPECT_FALSE(part[u"text"].toString().contains(QChar(0x0D0A))) << "a CRLF read as UTF-16";
    }
}

// The unsubscribe recipe of the README: personalised, the address
// percent-encoded inside the URLs, folded between them.
TEST_F(Composer, ListUnsubscribeHeadersArePersonalisedAndFolded)
{
    snapshot.CustomHeader = {
        {QStringLiteral("List-Unsubscribe"),
         QStringLiteral("<mailto:abmelden@example.org?subject=Abmelden%20[E-Mail Adresse]>, "
                        "<https://example.org/abmelden?e=[E-Mail Adresse]>")},
        {QStringLiteral("List-Unsubscribe-Post"), QStringLiteral("List-Unsubscribe=One-Click")},
    };
    const QByteArray message = compose(entry(QStringLiteral("Jörg"), QStringLiteral("jo+news@example.org")));
    // The value folds after the comma between the two URLs. [E-Mail Adresse] inside a URL is
    // percent-encoded, so "+" becomes %2B and "@" becomes %40.
    EXPECT_TRUE(message.contains("List-Unsubscribe: <mailto:abmelden@example.org?subject=Abmelden%20jo%2Bnews%40example.org>,\r\n"
                                 " <https://example.org/abmelden?e=jo%2Bnews%40example.org>\r\n"
                                 "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"))
        << message.constData();
    const QJsonObject headers = readBack(message)[u"headers"].toObject();
    EXPECT_EQ(headers[u"List-Unsubscribe"].toString(),
              QStringLiteral("<mailto:abmelden@example.org?subject=Abmelden%20jo%2Bnews%40example.org>, "
                             "<https://example.org/abmelden?e=jo%2Bnews%40example.org>"));
    // A short value stays on its line; text outside a URL is merged as it is.
    snapshot.CustomHeader = {{QStringLiteral("X-Kunde"), QStringLiteral("[Vorname] <[Vorname]> <https://x.example/[Vorname]>")}};
    const QByteArray plain = compose();
    // A value beyond ASCII becomes one encoded word. Inside the URL, "ö" is percent-encoded from
    // its UTF-8 bytes as %C3%B6. Outside it, the merged name stays as text and is Q-encoded, "<"
    // and ">" included.
    EXPECT_TRUE(plain.contains("X-Kunde: =?UTF-8?Q?J=C3=B6rg_<J=C3=B6rg>_<https://x.example/J%C3%B6rg>?=\r\n"))
        << plain.constData();
}
