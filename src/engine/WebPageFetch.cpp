#include "WebPageFetch.h"

#include "compose/HtmlText.h"
#include "compose/InternetCharsets.h"
#include "compose/PlainTextLayout.h"
#include "engine/ErrorTexts.h"
#include "engine/MailSender.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/Text.h"
#include "storage/MailDocument.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace engine {

namespace {

// An address as the status line and the logs show it: without a password
// the user wrote into it ("http://name:secret@host/"), and not endlessly long
// when a whole page was pasted where the address belongs.
QString shownAddress(const QString& address)
{
    constexpr qsizetype kShownLength = 200;
    const QUrl url(address);
    const QString shown = url.isValid() && !url.password().isEmpty() ? url.toString(QUrl::RemovePassword) : address;
    return shown.size() > kShownLength ? shown.left(kShownLength) + QStringLiteral("...") : shown;
}

const QString kDefaultCharset = QStringLiteral("ISO-8859-1");

// A silent server is given up after the SMTP time-out; one that keeps
// trickling bytes after this many of them.
constexpr int kDeadlineTimeOuts = 5;

// Redirects beyond this are a loop, not a page.
constexpr int kMaxRedirects = 10;

bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}


// The code a failed request is reported under: the socket error code where
// the failure has a socket counterpart, else 2000 + Qt's network error (kept
// apart from the 1000 + socket error codes).
int clientErrorCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return ErrorTexts::SocketErrorCode(QAbstractSocket::ConnectionRefusedError);
    case QNetworkReply::RemoteHostClosedError:
        return ErrorTexts::SocketErrorCode(QAbstractSocket::RemoteHostClosedError);
    case QNetworkReply::HostNotFoundError:
        return ErrorTexts::SocketErrorCode(QAbstractSocket::HostNotFoundError);
    case QNetworkReply::TimeoutError:
        return ErrorTexts::SocketErrorCode(QAbstractSocket::SocketTimeoutError);
    case QNetworkReply::SslHandshakeFailedError:
        return ErrorTexts::SocketErrorCode(QAbstractSocket::SslHandshakeFailedError);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return ErrorTexts::SocketErrorCode(QAbstractSocket::NetworkError);
    default:
        return 2000 + int(error);
    }
}

// Socket codes for the limits this fetcher enforces itself.
constexpr int kTimedOutCode = -3259;  // "Connection timed out (!!)."
constexpr int kTooLargeCode = -3233;  // "Message size too large for stream (!!)."
constexpr int kTooManyRedirectsCode = 2000 + int(QNetworkReply::TooManyRedirectsError);
} // namespace

QString ContentTypeCharset(const QByteArray& contentType)
{
    const QString value = QString::fromLatin1(contentType);
    const qsizetype at = value.indexOf(QStringLiteral("charset="), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString name = value.mid(at + 8);
    const qsizetype end = name.indexOf(u';');
    if (end >= 0)
        name.truncate(end);
    name = name.trimmed();
    if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'\'') && name.back() == name.front())
        name = name.mid(1, name.size() - 2).trimmed();
    return name;
}

QString WebPageCharset(const QByteArray& contentType, const QByteArray& page)
{
    QString charset = ContentTypeCharset(contentType);
    if (charset.isEmpty())
        // The META element is ASCII in every set a page can name itself in.
        charset = compose::html::HTML_GetCharsetFromCode(QString::fromLatin1(page));
    return charset.isEmpty() ? kDefaultCharset : charset;
}

QString InsertBaseHref(const QString& page, const QString& base)
{
    if (page.contains(QStringLiteral("<BASE HREF="), Qt::CaseInsensitive))
        return page;
    const qsizetype headEnd = page.indexOf(QStringLiteral("</HEAD>"), 0, Qt::CaseInsensitive);
    if (headEnd < 0)
        return page;
    QString result = page;
    result.insert(headEnd, QStringLiteral("<BASE HREF=\"") + base + QStringLiteral("\">\r\n"));
    return result;
}

// ---- the fetcher ---------------------------------------------------------------

WebPageFetch::WebPageFetch(MailSender& sender)
    : QObject(&sender), m_sender(sender), m_manager(new QNetworkAccessManager(this))
{
    m_idle.setSingleShot(true);
    m_deadline.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { onTimeout(); });
    connect(&m_deadline, &QTimer::timeout, this, [this] { onTimeout(); });
    // A run that ends while its page is still coming (cancelled) no longer
    // wants the page.
    connect(&sender, &MailSender::runEnded, this, [this] {
        if (m_reply && m_startedInRun)
            abort();
    });
}

WebPageFetch::~WebPageFetch()
{
    abort();
}

void WebPageFetch::Fetch(MailSender& sender, const QString& address)
{
    auto* fetcher = sender.findChild<WebPageFetch*>(QString(), Qt::FindDirectChildrenOnly);
    if (!fetcher)
        fetcher = new WebPageFetch(sender);
    fetcher->start(address);
}

void WebPageFetch::start(const QString& address)
{
    abort();
    m_address = address;
    m_announced = false;
    m_redirects = 0;
    m_startedInRun = m_sender.isSending();

    const QUrl url(address);
    if (!isWebUrl(url)) {
        failAddress(address);
        return;
    }
    const Environment& env = Environment::current();
    m_idle.setInterval(env.timerInterval(env.constants.Prefs_SMTPTimeOut));
    m_deadline.setInterval(env.timerInterval(qint64(env.constants.Prefs_SMTPTimeOut) * kDeadlineTimeOuts));
    m_deadline.start();
    request(url);
}

void WebPageFetch::request(const QUrl& url)
{
    m_url = url;
    m_page.clear();
    m_loggedStatus = -1;
    QNetworkRequest request(url);
    // Redirects are followed here, so that each target can be checked and
    // each response gets its own log line.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::requestSent, this, [this] {
        // The connection stands and the request is out: the page is loading.
        if (m_announced || !wanted())
            return;
        m_announced = true;
        m_sender.Document().showStatusMessage(QStringLiteral("Ladevorgang \"") + shownAddress(m_address) + u'"', StatusKind::Normal);
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { guarded("[WebPageFetch] HeadersReceived (event)", [this] { onMetaData(); }); });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    connect(m_reply, &QNetworkReply::finished, this, [this] { guarded("[WebPageFetch] PageReceived (event)", [this] { onFinished(); }); });
    m_idle.start();
}

void WebPageFetch::abort()
{
    m_idle.stop();
    m_deadline.stop();
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    // Aborting reports "finished" at once; nobody is listening any more.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

bool WebPageFetch::isRunning() const
{
    return !m_reply.isNull();
}

void WebPageFetch::release(bool stopTimers)
{
    if (stopTimers) {
        m_idle.stop();
        m_deadline.stop();
    }
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

void WebPageFetch::restartIdleTimer()
{
    if (m_reply)
        m_idle.start();
}

bool WebPageFetch::wanted() const
{
    // A cancelled run stays on until its clean-up; its page is no longer wanted.
    return !m_startedInRun || (m_sender.isSending() && !m_sender.isCancelled);
}

void WebPageFetch::onMetaData()
{
    if (!wanted()) {
        abort();
        return;
    }
    restartIdleTimer();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const int code = status.toInt();
    // Qt may repeat the same headers; each response is logged once.
    if (code != m_loggedStatus) {
        m_loggedStatus = code;
        m_sender.Log().Log_Connection(QStringLiteral(" ~ Status: #") + QString::number(code) + QStringLiteral(": ")
                                         + ErrorTexts::httpError(code) + u'\r',
                                     0);
    }
    // A page announced as too large is refused before it arrives.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (code < 300 && length.isValid() && length.toLongLong() > kMaxPageBytes)
        failClient(kTooLargeCode, ErrorTexts::socketError(kTooLargeCode));
}

void WebPageFetch::onReadyRead()
{
    if (!m_reply)
        return;
    restartIdleTimer();
    m_page += m_reply->read(kMaxPageBytes + 1 - m_page.size());
    if (m_page.size() > kMaxPageBytes)
        failClient(kTooLargeCode, ErrorTexts::socketError(kTooLargeCode));
}

bool WebPageFetch::followRedirect(int status)
{
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return false;
    const QVariant location = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!location.isValid())
        return false; // a redirect without a target is shown as it is
    const QUrl target = m_url.resolved(location.toUrl());
    if (!isWebUrl(target)) {
        failAddress(target.toString());
        return true;
    }
    if (++m_redirects > kMaxRedirects) {
        failClient(kTooManyRedirectsCode, QStringLiteral("Too many redirects."));
        return true;
    }
    release(false);
    request(target);
    return true;
}

void WebPageFetch::onTimeout()
{
    if (m_reply)
        failClient(kTimedOutCode, ErrorTexts::socketError(kTimedOutCode));
}

void WebPageFetch::onFinished()
{
    if (!m_reply)
        return;
    if (!wanted()) {
        abort();
        return;
    }
    onReadyRead();
    if (!m_reply)
        return; // refused as too large
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = m_reply->error();
    const int code = status.isValid() ? status.toInt() : 0;
    if (status.isValid() && followRedirect(code))
        return;
    if (status.isValid() && code >= 400) {
        release();
        pageReceived(code, {});
        return;
    }
    if (!status.isValid() || error != QNetworkReply::NoError) {
        // No response, or one cut short: nothing that could be mailed.
        const int errorCode = clientErrorCode(error == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : error);
        QString text = ErrorTexts::socketError(errorCode);
        if (text.isEmpty())
            text = m_reply->errorString();
        failClient(errorCode, text);
        return;
    }
    const QByteArray contentType = m_reply->rawHeader("Content-Type");
    release();
    pageReceived(code, contentType);
}

void WebPageFetch::failClient(int code, const QString& text)
{
    release();
    const QString failure = u'#' + QString::number(code) + QStringLiteral(": ") + text;
    m_sender.Document().showStatusMessage(QStringLiteral("Fehler ") + failure, StatusKind::Error);
    m_sender.Log().Log_Connection(QStringLiteral(" ~ Status: Server Error ") + failure + u'\r', 0);
    m_sender.endWithError();
}

void WebPageFetch::failAddress(const QString& written)
{
    release();
    const QString address = shownAddress(written);
    m_sender.Document().showStatusMessage(QStringLiteral("Fehler - Ungültige Webadresse: \"") + address + u'"', StatusKind::Error);
    m_sender.Log().Log_Connection(QStringLiteral(" ~ Status: Server Error: not an http or https address: \"") + address
                                      + QStringLiteral("\"\r"),
                                  0);
    m_sender.endWithError();
}

void WebPageFetch::pageReceived(int status, const QByteArray& contentType)
{
    if (status >= 400) {
        const QString failure = u'#' + QString::number(status) + QStringLiteral(": ") + ErrorTexts::httpError(status)
            + QStringLiteral(" (") + shownAddress(m_address) + u')';
        m_sender.Document().showStatusMessage(QStringLiteral("Fehler ") + failure, StatusKind::Error);
        m_sender.Log().Log_Connection(QStringLiteral(" ~ Status: HTTP Error ") + failure + u'\r', 0);
        m_sender.endWithError();
        return;
    }

    QString base = text::Trim(text::NthField(text::ToCR(compose::TextAfterStartMarker(m_sender.Document().body)), QStringLiteral("\r"), 2));
    if (base.isEmpty())
        // Where the page really is: after a redirect its relative links
        // start from the final address, not the one asked for. A name and
        // password in the address are the user's, not the recipients'.
        base = compose::html::GuessBaseHref(m_url.toString(QUrl::RemoveUserInfo));

    const QString charset = WebPageCharset(contentType, m_page);
    QString page = compose::Internet_CharsetToEncoding(charset).decode(m_page);
    if (page.startsWith(QChar(0xFEFF)))
        page.remove(0, 1); // a byte-order mark is not part of the page
    m_page.clear();
    m_sender.msgBody = InsertBaseHref(page, base);

    if (m_sender.isSending())
        m_sender.connectServers();
    else
        Q_EMIT pageReady();
}

} // namespace engine
