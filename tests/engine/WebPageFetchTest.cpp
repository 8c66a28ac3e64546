// Fetching the page of a web-page message from a local HTTP server: the
// character set, the BASE element, the status and log texts of every
// outcome, the limits against hostile servers, and a whole run that mails
// the page.
#include "ScriptedSmtpServer.h"
#include "TestSupport.h"
#include "engine/MailSender.h"
#include "engine/WebPageFetch.h"
#include "platform/EngineEnvironment.h"
#include "storage/MailDocument.h"
#include "RunFixtures.h"

#include <QHostAddress>
#include <QMap>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace engine;
using namespace recipients;

namespace {

// An HTTP server on 127.0.0.1 that answers each path with fixed bytes.
class LocalHttpServer {
public:
    // The three ways a route can treat a request. Answer writes the route's bytes and then closes.
    // Silent reads the request but neither writes nor closes, so the client waits until its own
    // time-out. CloseAtOnce closes without writing anything.
    enum Action { Answer, Silent, CloseAtOnce };
    struct Route {
        QByteArray response;
        Action action = Answer;
    };

    // Listening on port 0 lets the system pick a free port, which port() and url() then report.
    // The result of listen is not checked here.
    LocalHttpServer()
    {
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // The loop drains every pending connection, because one newConnection signal can stand
            // for several. Each socket deletes itself once disconnected. Its readyRead handler
            // uses the socket as context object, so the connection goes away with the socket.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRequest(socket); });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }

    void route(const QByteArray& path, Route r) { m_routes[path] = std::move(r); }

    QList<QByteArray> requested; ///< paths in the order asked for

private:
    // Bytes are collected per socket until the blank line that ends the request headers arrives,
    // so a request split over several reads is answered once. The path is the second
    // space-separated token of the request line: "GET /p.html HTTP/1.1" gives "/p.html". Request
    // bodies are never read.
    void onRequest(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray path = buffer.split(' ').value(1);
        // The buffer is dropped before answering, so a further request on the same socket would
        // start from empty.
        m_buffers.remove(socket);
        requested << path;
        // An unrouted path gets an empty 500 answer. A test that asks for an address it never
        // routed then fails at once instead of waiting.
        const Route r = m_routes.value(path, Route{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"});
        if (r.action == Silent)
            return;
        // A CloseAtOnce route skips the write and falls through to the disconnect, so the client
        // sees the connection end with no bytes at all.
        if (r.action == Answer)
            socket->write(r.response);
        socket->disconnectFromHost(); // after what was written has gone out
    }

    QTcpServer m_server;
    QMap<QByteArray, Route> m_routes;
    // Holds partial request bytes per open socket. An entry is removed as soon as a complete
    // header block has arrived.
    QMap<QTcpSocket*, QByteArray> m_buffers;
};

// Builds a full response whose Content-Length always matches the body, with Connection: close.
// Each header passed in must end with CRLF, because it is joined directly before Content-Length.
// For example, response("200 OK", "", "ab") gives "HTTP/1.1 200 OK\r\nContent-Length:
// 2\r\nConnection: close\r\n\r\nab".
QByteArray response(const QByteArray& statusLine, const QByteArray& headers, const QByteArray& body)
{
    return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Wraps head and body in a minimal upper-case page with exactly one HEAD end tag. Body bytes go in
// unchanged, so their encoding is whatever the caller chose.
QByteArray html(const QByteArray& head, const QByteArray& body)
{
    return "<HTML><HEAD>" + head + "<TITLE>t</TITLE></HEAD><BODY>" + body + "</BODY></HTML>";
}

// A one-recipient document whose body is the address of its web page.
void prepare(MailDocument& doc, const QString& body, quint16 smtpPort = 9)
{
    // Fills a document that can be sent to one recipient through smtpPort. It then switches the
    // format to a web page, so the fetch reads the body as the page's address rather than as
    // message text.
    fillSendableDocument(doc, smtpPort, 1);
    doc.mailFormat = MailFormat::WebPage;
    doc.body = body;
}

// A fetch outside a run (the browser preview): waits for the page or endWithError.
struct Fetch {
    // Member order matters here: prefs and doc are constructed before sender and destroyed after
    // it.
    Preferences prefs = withoutReport(); // the sender keeps a reference
    MailDocument doc;
    MailSender sender{doc, prefs};
    bool ready = false;
    bool failed = false;

    explicit Fetch(const QString& body = QString())
    {
        doc.body = body;
        // runEnded counts as failure in a preview fetch. A successful fetch signals pageReady and,
        // as the base tests check, leaves failed unset.
        QObject::connect(&sender, &MailSender::runEnded, [this] { failed = true; });
    }
    bool run(const QString& address)
    {
        // Fetch creates the fetcher as a child of sender, so it is found afterwards with
        // findChild. pageReady is connected only after Fetch returns. That is enough as long as
        // the page arrives through the event loop that waitUntil runs, while an early failure is
        // already caught by the runEnded connection made in the constructor.
        WebPageFetch::Fetch(sender, address);
        auto* fetcher = sender.findChild<WebPageFetch*>();
        QObject::connect(fetcher, &WebPageFetch::pageReady, [this] { ready = true; });
        // Returns false only when waitUntil times out. Callers then look at ready and failed to
        // tell the outcome.
        return waitUntil([this] { return ready || failed; });
    }
};

} // namespace

// Each case gets a fresh server and fetch. The expected text sits between the BODY tags only if
// the bytes were decoded with the charset the rule picks: the header's first, then a META
// element's, then ISO-8859-1.
TEST(WebPageFetch, CharsetComesFromHeaderThenPageThenLatin1)
{
    // Bytes that read differently in each candidate set.
    const QByteArray utf8 = QStringLiteral("Grüße").toUtf8();
    const QByteArray cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";           // "Привет"
    const QByteArray latin1 = "Gr\xFC\xDF" "e";                        // "Grüße"
    const QByteArray metaUtf8 = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">";
    const QByteArray metaCp1251 = "<meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1251\">";
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray page;
        QString expected;
    } cases[] = {
        {"header", "text/html; charset=UTF-8", html("", utf8), QStringLiteral("Grüße")},
        {"quoted header", "text/html; charset=\"utf-8\"; format=x", html("", utf8), QStringLiteral("Grüße")},
        {"header beats META", "text/html; charset=windows-1251", html(metaUtf8, cp1251), QStringLiteral("Привет")},
        {"META", "text/html", html(metaCp1251, cp1251), QStringLiteral("Привет")},
        {"neither: ISO-8859-1", "text/html", html("", latin1), QStringLiteral("Grüße")},
        {"no header at all", "", html("", latin1), QStringLiteral("Grüße")},
    };
    for (const Case& c : cases) {
        LocalHttpServer http;
        // An empty content type sends no Content-Type header at all. The last case uses this to
        // show that the Latin-1 fallback needs no header.
        const QByteArray header = c.contentType.isEmpty() ? QByteArray() : "Content-Type: " + c.contentType + "\r\n";
        http.route("/p.html", {response("200 OK", header, c.page)});
        Fetch f;
        ASSERT_TRUE(f.run(http.url(QStringLiteral("/p.html")))) << c.name;
        ASSERT_TRUE(f.ready) << c.name << " " << f.doc.statusMessage.toStdString();
        EXPECT_TRUE(f.sender.msgBody.contains(QStringLiteral("<BODY>") + c.expected + QStringLiteral("</BODY>")))
            << c.name << ": " << f.sender.msgBody.toStdString();
    }
}

// The cases show that ContentTypeCharset ignores the letter case of the parameter name, strips
// single or double quotes, drops later parameters and returns a null string when no charset is
// given. WebPageCharset falls back to ISO-8859-1 even for a non-HTML type.
TEST(WebPageFetch, CharsetNames)
{
    EXPECT_EQ(ContentTypeCharset("text/html; charset=UTF-8"), QStringLiteral("UTF-8"));
    EXPECT_EQ(ContentTypeCharset("text/html;CHARSET='koi8-r' ; x=y"), QStringLiteral("koi8-r"));
    EXPECT_EQ(ContentTypeCharset("text/html"), QString());
    EXPECT_EQ(WebPageCharset("text/plain", "<html>x</html>"), QStringLiteral("ISO-8859-1"));
}

// InsertBaseHref puts the element plus CRLF just before the first head end tag, matched regardless
// of letter case. The page stays unchanged if it already has a base element or has no head end at
// all.
TEST(WebPageFetch, BaseHrefIsInsertedOnlyWhenThePageHasNone)
{
    const QString base = QStringLiteral("http://h/a/");
    struct Case {
        QString page;
        QString expected;
    } cases[] = {
        {QStringLiteral("<html><head><title>x</title></head><body></body></html>"),
         QStringLiteral("<html><head><title>x</title><BASE HREF=\"http://h/a/\">\r\n</head><body></body></html>")},
        // Only before the first head end.
        {QStringLiteral("<HEAD></HEAD><pre></HEAD></pre>"),
         QStringLiteral("<HEAD><BASE HREF=\"http://h/a/\">\r\n</HEAD><pre></HEAD></pre>")},
        // A page that has its own base keeps it, whatever its letter case.
        {QStringLiteral("<head><base href=\"http://x/\"></head>"), QStringLiteral("<head><base href=\"http://x/\"></head>")},
        // Nowhere to put it.
        {QStringLiteral("<body>no head</body>"), QStringLiteral("<body>no head</body>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InsertBaseHref(c.page, base), c.expected) << c.page.toStdString();
}

// The cases show the base rule. With no second line, or a blank one, the base is the fetched
// address's directory. Otherwise the trimmed line after the address is used. Text before a START
// marker is skipped, and a second marker is ignored.
TEST(WebPageFetch, PageGetsBaseFromBodyOrFromItsAddress)
{
    LocalHttpServer http;
    http.route("/news/page.html", {response("200 OK", "Content-Type: text/html; charset=utf-8\r\n", html("", "x"))});
    const QString address = http.url(QStringLiteral("/news/page.html"));
    struct Case {
        QString body; // "%1" is the address
        QString base;
    } cases[] = {
        {QStringLiteral("%1"), http.url(QStringLiteral("/news/"))},
        {QStringLiteral("%1\r   \r"), http.url(QStringLiteral("/news/"))},
        {QStringLiteral("%1\r  http://cdn.example.org/news/  \rrest"), QStringLiteral("http://cdn.example.org/news/")},
        {QStringLiteral("Vorwort\r<-- START -->%1\rhttp://after.example.org/\r<-- START -->ignored"),
         QStringLiteral("http://after.example.org/")},
    };
    // The body differs per case, but the fetch always runs on the same address, so only the body
    // decides which base is expected.
    for (const Case& c : cases) {
        Fetch f(c.body.arg(address));
        ASSERT_TRUE(f.run(address));
        ASSERT_TRUE(f.ready) << f.doc.statusMessage.toStdString();
        EXPECT_TRUE(f.sender.msgBody.contains(QStringLiteral("<BASE HREF=\"") + c.base + QStringLiteral("\">\r\n</HEAD>")))
            << c.body.toStdString() << " -> " << f.sender.msgBody.toStdString();
        // The status names the address with quotes, and the 200 is logged with its fixed text
        // followed by CR.
        EXPECT_EQ(f.doc.statusMessage, QStringLiteral("Ladevorgang \"") + address + u'"');
        EXPECT_TRUE(f.doc.logText.contains(QStringLiteral(" ~ Status: #200: Ok - Continue...\r")));
        EXPECT_FALSE(f.failed);
    }
}

// Only the password is removed: the status keeps the user name, and the base keeps just the
// address's directory. The 404 fetch checks that the error path hides the password too.
TEST(WebPageFetch, APasswordInTheAddressReachesNeitherTheMessageNorTheLog)
{
    LocalHttpServer http;
    http.route("/news/page.html", {response("200 OK", "Content-Type: text/html\r\n", html("", "x"))});
    http.route("/weg.html", {response("404 Not Found", "Content-Type: text/html\r\n", html("", "weg"))});
    // Builds the same address with the user and password placed before the host.
    const auto withLogin = [&](const char* path) {
        return http.url(QString::fromLatin1(path)).replace(QStringLiteral("http://"), QStringLiteral("http://leser:geheim@"));
    };

    Fetch page;
    ASSERT_TRUE(page.run(withLogin("/news/page.html")));
    ASSERT_TRUE(page.ready) << page.doc.statusMessage.toStdString();
    EXPECT_TRUE(page.sender.msgBody.contains(QStringLiteral("<BASE HREF=\"%1\">").arg(http.url(QStringLiteral("/news/")))))
        << page.sender.msgBody.toStdString();
    EXPECT_EQ(page.doc.statusMessage,
              QStringLiteral("Ladevorgang \"%1\"").arg(withLogin("/news/page.html").remove(QStringLiteral(":geheim"))));

    Fetch gone;
    ASSERT_TRUE(gone.run(withLogin("/weg.html")));
    EXPECT_TRUE(gone.failed);
    // Both the successful and the failed fetch are checked, since each writes its own status and
    // log text.
    for (const Fetch* f : {&page, &gone}) {
        EXPECT_FALSE(f->doc.statusMessage.contains(QStringLiteral("geheim"))) << f->doc.statusMessage.toStdString();
        EXPECT_FALSE(f->doc.logText.contains(QStringLiteral("geheim"))) << f->doc.logText.toStdString();
    }
}

TEST(WebPageFetch, RedirectsAreFollowedOnlyToWebAddresses)
{
    LocalHttpServer http;
    // /old redirects to a relative location, /ftp to a non-web scheme, and /loop to itself.
    http.route("/old", {response("301 Moved", "Location: /new/index.html\r\n", "")});
    http.route("/new/index.html", {response("200 OK", "Content-Type: text/html\r\n", html("", "neu"))});
    http.route("/ftp", {response("302 Found", "Location: ftp://127.0.0.1/x.html\r\n", "")});
    http.route("/loop", {response("307 Temporary Redirect", "Location: /loop\r\n", "")});

    Fetch followed;
    ASSERT_TRUE(followed.run(http.url(QStringLiteral("/old"))));
    ASSERT_TRUE(followed.ready);
    // Relative links resolve against where the page really is.
    EXPECT_TRUE(followed.sender.msgBody.contains(QStringLiteral("<BASE HREF=\"%1\">").arg(http.url(QStringLiteral("/new/")))))
        << followed.sender.msgBody.toStdString();
    // The 301 is logged with the standard reason phrase rather than the server's own "Moved". It
    // also appears before the 200 of the target page.
    const qsizetype moved = followed.doc.logText.indexOf(QStringLiteral(" ~ Status: #301: Moved Permanently\r"));
    EXPECT_GE(moved, 0) << followed.doc.logText.toStdString();
    EXPECT_GT(followed.doc.logText.indexOf(QStringLiteral(" ~ Status: #200: Ok - Continue...\r")), moved);
    // The status line names the address the body gives.
    EXPECT_EQ(followed.doc.statusMessage, QStringLiteral("Ladevorgang \"%1\"").arg(http.url(QStringLiteral("/old"))));

    Fetch refused;
    ASSERT_TRUE(refused.run(http.url(QStringLiteral("/ftp"))));
    EXPECT_TRUE(refused.failed);
    // The invalid-address error names the redirect target, not the address that was first asked
    // for.
    EXPECT_EQ(refused.doc.statusMessage, QStringLiteral("Fehler - Ungültige Webadresse: \"ftp://127.0.0.1/x.html\""));

    Fetch looping;
    ASSERT_TRUE(looping.run(http.url(QStringLiteral("/loop"))));
    EXPECT_TRUE(looping.failed);
    // The expected code is 2000 plus the QNetworkReply error value.
    EXPECT_EQ(looping.doc.statusMessage, QStringLiteral("Fehler #%1: Too many redirects.").arg(2000 + int(QNetworkReply::TooManyRedirectsError)));
    EXPECT_EQ(http.requested.count("/loop"), 11); // the first request and ten redirects
    // All three fetches share one server, so requested keeps their requests in order. /old led to
    // exactly one follow-up request before /ftp began.
    EXPECT_EQ(http.requested.mid(0, 3), (QList<QByteArray>{"/old", "/new/index.html", "/ftp"}));
}

// Each case runs a whole send and checks that the failure stops the run before it starts. The
// status kind is Error, RunFailedToStart is set, nothing is sending, and the log ends with the
// document error line.
TEST(WebPageFetch, ClientErrorsEndTheRunWithCodeAndText)
{
    // A port that was free a moment ago refuses connections.
    quint16 closedPort = 0;
    {
        // The probe is destroyed at the closing brace, which frees the port. Connections to it are
        // then refused unless some other process takes it meanwhile.
        QTcpServer probe;
        probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        closedPort = probe.serverPort();
    }
    LocalHttpServer http;
    http.route("/silent", {"", LocalHttpServer::Silent});
    // Announced too large, and too large without announcing it.
    http.route("/huge", {"HTTP/1.1 200 OK\r\nContent-Length: 30000000\r\nConnection: close\r\n\r\n<html>"});
    http.route("/stream", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(WebPageFetch::kMaxPageBytes + 4096, 'x')});
    // Headers promise more than ever comes.
    http.route("/short", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n<html>"});

    struct Case {
        QString address;
        QString status;
        QString log;
        double speed = 0.0; // clock speed; 0 keeps the real time-outs
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), QStringLiteral("Fehler #-3260: Connection refused (!!)."),
         QStringLiteral(" ~ Status: Server Error #-3260: Connection refused (!!).\r")},
        {http.url(QStringLiteral("/silent")), QStringLiteral("Fehler #-3259: Connection timed out (!!)."),
         QStringLiteral(" ~ Status: Server Error #-3259: Connection timed out (!!).\r"), 400.0}, // time-out 0.3 s
        {http.url(QStringLiteral("/huge")), QStringLiteral("Fehler #-3233: Message size too large for stream (!!)."), {}},
        {http.url(QStringLiteral("/stream")), QStringLiteral("Fehler #-3233: Message size too large for stream (!!)."), {}},
        {http.url(QStringLiteral("/short")), QStringLiteral("Fehler #102: Connection dropped."), {}},
        {QStringLiteral("ftp://127.0.0.1/page.html"), QStringLiteral("Fehler - Ungültige Webadresse: \"ftp://127.0.0.1/page.html\""), {}},
        {QString(), QStringLiteral("Fehler - Ungültige Webadresse: \"\""), {}},
        {QStringLiteral("127.0.0.1/page.html"), QStringLiteral("Fehler - Ungültige Webadresse: \"127.0.0.1/page.html\""), {}},
    };
    // The last three cases never reach a server. A non-web scheme, an empty address and an address
    // with no scheme all give the invalid-address error, quoting the address as written.
    for (const Case& c : cases) {
        // Only the silent server gets a short time-out: a slow machine must
        // not time out while a large page streams in.
        EnvironmentScope clock(c.speed);
        ScriptedUser user;
        Preferences prefs = withoutReport();
        MailDocument doc;
        prepare(doc, c.address);
        MailSender sender(doc, prefs);
        bool ended = false;
        QObject::connect(&sender, &MailSender::runEnded, [&] { ended = true; });
        sender.send(NormalRun, true);
        ASSERT_TRUE(waitUntil([&] { return ended; })) << c.address.toStdString();
        EXPECT_EQ(doc.statusMessage, c.status) << c.address.toStdString();
        EXPECT_EQ(doc.statusKind, StatusKind::Error);
        EXPECT_TRUE(sender.RunFailedToStart);
        EXPECT_FALSE(sender.isSending());
        // Only the two connection failures check a log line. The other cases check only the status
        // text.
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(doc.logText.contains(c.log)) << doc.logText.toStdString();
        }
        EXPECT_TRUE(doc.logText.endsWith(QStringLiteral(" ~ Status: Error in document.\r"))) << doc.logText.toStdString();
    }
}

// A non-success status ends the run with the code and its standard text, followed by the address
// in parentheses. For 418 the text after the colon is empty, because the server's own reason is
// not used.
TEST(WebPageFetch, HttpErrorEndsTheRunWithStatusAndAddress)
{
    struct Case {
        QByteArray statusLine;
        QString text;
    } cases[] = {
        {"404 Not Found", QStringLiteral("#404: Not Found")},
        {"503 Service Unavailable", QStringLiteral("#503: Service Unavailable")},
        {"418 I'm a teapot", QStringLiteral("#418: ")}, // a code without a text of its own
    };
    for (const Case& c : cases) {
        ScriptedUser user;
        LocalHttpServer http;
        http.route("/gone.html", {response(c.statusLine, "Content-Type: text/html\r\n", html("", "weg"))});
        const QString address = http.url(QStringLiteral("/gone.html"));
        Preferences prefs = withoutReport();
        MailDocument doc;
        prepare(doc, address);
        MailSender sender(doc, prefs);
        bool ended = false;
        QObject::connect(&sender, &MailSender::runEnded, [&] { ended = true; });
        sender.send(NormalRun, true);
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        EXPECT_EQ(doc.statusMessage, QStringLiteral("Fehler ") + c.text + QStringLiteral(" (") + address + u')');
        EXPECT_EQ(doc.statusKind, StatusKind::Error);
        // ScriptedUser counts beeps, and a failed run gives exactly one.
        EXPECT_EQ(user.beeps, 1);
        const QString headerLine = QStringLiteral(" ~ Status: ") + c.text + u'\r';
        const QString errorLine = QStringLiteral(" ~ Status: HTTP Error ") + c.text + QStringLiteral(" (") + address + QStringLiteral(")\r");
        const qsizetype header = doc.logText.indexOf(headerLine);
        const qsizetype error = doc.logText.indexOf(errorLine);
        EXPECT_GE(header, 0) << doc.logText.toStdString();
        // The received status line is logged first, then the HTTP Error line that adds the
        // address.
        EXPECT_GT(error, header) << doc.logText.toStdString();
        EXPECT_TRUE(doc.logText.endsWith(QStringLiteral(" ~ Status: Error in document.\r")));
        EXPECT_TRUE(sender.RunFailedToStart);
        EXPECT_FALSE(sender.isSending());
        // The deliveries count as done even though the run never started sending.
        EXPECT_TRUE(sender.isDeliveriesDone);
    }
}

// A whole run: the page is fetched and gets its base, and only then does the SMTP session begin.
// The single mailed message carries the base element.
TEST(WebPageFetch, RunMailsTheFetchedPage)
{
    LocalHttpServer http;
    http.route("/letter/index.html",
               {response("200 OK", "Content-Type: text/html; charset=utf-8\r\n",
                         html("", QStringLiteral("Grüße <img src=\"logo.png\">").toUtf8()))});
    const QString address = http.url(QStringLiteral("/letter/index.html"));
    // The script is the greeting, one accepted message, and QUIT.
    ScriptedSmtpServer smtp(GreetingSteps() + AcceptedMessageSteps() + QList<SmtpStep>{{"QUIT", "221 bye\r\n"}});
    Preferences prefs = withoutReport();
    MailDocument doc;
    // The trailing CR leaves an empty second line, so the base falls back to the page's directory.
    prepare(doc, address + QStringLiteral("\r"), smtp.port());
    MailSender sender(doc, prefs);
    bool ended = false;
    QObject::connect(&sender, &MailSender::runEnded, [&] { ended = true; });

    sender.send(NormalRun, true);
    EXPECT_EQ(smtp.connections, 0); // nothing connects before the page is in
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(smtp.failure.isEmpty()) << smtp.failure.toStdString();
    EXPECT_FALSE(sender.RunFailedToStart);
    EXPECT_EQ(doc.recipientList.status(0), kStatusSent);
    EXPECT_EQ(http.requested, QList<QByteArray>{"/letter/index.html"});
    EXPECT_TRUE(sender.msgBody.contains(QStringLiteral("Grüße <img src=\"logo.png\">")));
    EXPECT_TRUE(sender.msgBody.contains(QStringLiteral("<BASE HREF=\"%1\">\r\n</HEAD>").arg(http.url(QStringLiteral("/letter/")))));
    ASSERT_EQ(smtp.messages.size(), 1);
    EXPECT_TRUE(smtp.messages[0].contains("BASE HREF")) << smtp.messages[0].toStdString();
    const QString log = doc.logText;
    const qsizetype header = log.indexOf(QStringLiteral(" ~ Status: #200: Ok - Continue...\r"));
    // The connect line must come after the logged 200, which confirms the order for the whole run,
    // not just at the moment send returns.
    const qsizetype connecting = log.indexOf(QStringLiteral("--> Connecting socket [1]"));
    EXPECT_GE(header, 0);
    EXPECT_GT(connecting, header);
}

// A silent server keeps the fetch pending. Cancelling then ends the run exactly once, stops the
// fetcher and never reaches SMTP.
TEST(WebPageFetch, CancelWhileLoadingDropsThePage)
{
    LocalHttpServer http;
    http.route("/slow.html", {"", LocalHttpServer::Silent});
    // The script only greets. Together with the zero connection count, this shows the run never
    // went on to sending.
    ScriptedSmtpServer smtp(QList<SmtpStep>{{"<connect>", "220 hi\r\n"}});
    Preferences prefs = withoutReport();
    MailDocument doc;
    prepare(doc, http.url(QStringLiteral("/slow.html")), smtp.port());
    MailSender sender(doc, prefs);
    int ended = 0;
    QObject::connect(&sender, &MailSender::runEnded, [&] { ++ended; });
    sender.send(NormalRun, true);
    // Waiting until the request reaches the server makes the cancel hit a running fetch rather
    // than one that has not started yet.
    ASSERT_TRUE(waitUntil([&] { return !http.requested.isEmpty(); }));
    sender.cancel();
    ASSERT_TRUE(waitUntil([&] { return ended > 0; }));
    EXPECT_FALSE(sender.findChild<WebPageFetch*>()->isRunning());
    // Spins the event loop for the full time limit with a condition that is never true. A late
    // reply or a second runEnded would show up in the checks below.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(smtp.connections, 0);
    EXPECT_EQ(doc.statusMessage, QStringLiteral("Vorgang vom Benutzer abgebrochen!"));
}
