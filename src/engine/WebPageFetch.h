#pragma once
// The page of a web-page message (format 3): fetched over HTTP(S) before the
// connections open, decoded from its character set, given a BASE element so
// its relative links survive being mailed, and then handed to the run.
//
// One fetcher lives beside each MailSender (as its child) and is installed
// as the sender's default FetchWebPage step. Everything runs on the event
// loop; a silent or endless server is cut off by an idle time-out, an overall
// deadline and a size limit.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace engine {

class MailSender;

class WebPageFetch : public QObject {
    Q_OBJECT
public:
    /// Pages larger than this are refused: the whole page is held in memory
    /// and mailed to every recipient.
    static constexpr qint64 kMaxPageBytes = 20 * 1024 * 1024;

    explicit WebPageFetch(MailSender& sender);
    ~WebPageFetch() override;

    /// The sender's FetchWebPage step: the sender's own fetcher (made on
    /// first use) fetches `address`.
    static void Fetch(MailSender& sender, const QString& address);

    /// Fetches `address`, dropping a fetch still under way. The outcome goes
    /// to the sender: its status line, log, msgBody and then connectServers
    /// (a run is on) or pageReady (a preview), or endWithError.
    void start(const QString& address);
    /// Drops the fetch under way without reporting anything.
    void abort();
    bool isRunning() const;

Q_SIGNALS:
    /// The page is in msgBody and no run was on to take it (a preview).
    void pageReady();

private:
    /// The run the fetch was started for still wants the page.
    bool wanted() const;
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void request(const QUrl& url);
    /// Follows a redirect response; false when `status` is not one.
    bool followRedirect(int status);
    void onTimeout();
    void restartIdleTimer();
    void release(bool stopTimers = true);
    /// The client could not get a response: code and text of the failure.
    void failClient(int code, const QString& text);
    /// An address that is not an http or https address.
    void failAddress(const QString& address);
    void pageReceived(int status, const QByteArray& contentType);

    MailSender& m_sender;
    QNetworkAccessManager* m_manager;
    QPointer<QNetworkReply> m_reply;
    QString m_address; ///< as the body gives it; named in the status line
    QUrl m_url;        ///< the address asked for now (after redirects)
    int m_redirects = 0;
    QByteArray m_page;
    bool m_startedInRun = false;
    bool m_announced = false;
    int m_loggedStatus = -1;
    QTimer m_idle;
    QTimer m_deadline;
};

/// The charset named by a Content-Type header value ("text/html;
/// charset=utf-8" gives "utf-8"); "" when it names none.
QString ContentTypeCharset(const QByteArray& contentType);

/// The page's character set: the header's, else the page's META element's,
/// else "ISO-8859-1".
QString WebPageCharset(const QByteArray& contentType, const QByteArray& page);

/// `page` with "<BASE HREF="base">" CR LF put before its first "</HEAD>",
/// unless it already has a BASE HREF (or no head end).
QString InsertBaseHref(const QString& page, const QString& base);

} // namespace engine
