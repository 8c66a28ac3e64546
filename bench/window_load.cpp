// What the window costs on top of the headless document: opening a
// document of 100,000 recipients, and sending 10,000 recipients through
// postfix's smtp-sink on loopback, each beside the same work without a
// window in the same process and run.
//
//   window_load_bench [--open-count N] [--send-count N] [--connections C] [--runs R]
//
// --send-count 0 measures the opening alone.
//
// Opening: headless is loadDocument into a fresh document; the window is
// createDocument (load, list model, window shown) until the recipient list
// has painted itself once on the "Empfänger" tab.
//
// Sending: the same document file, loaded fresh for every run, sent by a
// MailSender alone and by the window's Send command with the window shown
// on its "Empfänger" tab (one status picture per row) and on its "Sendung"
// tab (the growing connection log). A 10 ms timer runs through every send;
// the longest gap between two of its ticks is how long the event loop
// stalled at worst.
//
// Each measurement runs R times (default 3), headless and window
// interleaved so that a busy machine slows both alike; the best time is
// reported, and the longest stall of all runs.
//
// Exit status: 0 when the targets are met (the window adds under 20 % to
// each headless time, no stall of 50 ms or more while the window sends),
// 1 when one is missed, 2 when a run failed or the tools are missing.

#include "ProcessTime.h"
#include "DocumentWindow.h"
#include "Application.h"
#include "SmtpSink.h"
#include "platform/EngineEnvironment.h"
#include "platform/HeapReuse.h"
#include "platform/SecretStore.h"
#include "recipients/RecipientList.h"
#include "storage/Controls.h"
#include "storage/DeliveryJournal.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <cstdio>

using namespace recipients;

namespace {

constexpr double kTargetRatio = 1.2;
constexpr qint64 kTargetStallMs = 50;

int connectionsIndex(int connections)
{
    const auto items = controls::connectionChoices();
    for (int i = 0; i < int(items.size()); ++i)
        if (controls::ItemText(items, i).toInt() == connections)
            return i;
    return -1;
}

// A mailing of `count` recipients: names that need UTF-8, an address each,
// two optional fields, a personalised subject and body in short lines.
QString writeMailing(const QString& file, int count, int connections, quint16 port)
{
    MailDocument doc;
    doc.smtpHost = QStringLiteral("127.0.0.1:") + QString::number(port);
    doc.senderAddress = QStringLiteral("vertrieb@example.test");
    doc.senderName = QStringLiteral("Vertrieb Süd");
    doc.subject = QStringLiteral("Ihre Einladung zur Frühjahrsmesse, [Vorname]");
    QString body = QStringLiteral("Guten Tag [Vorname] [Nachname],\r\r");
    while (body.size() < 1900)
        body += QStringLiteral("wir laden Sie herzlich zu unserer Frühjahrsmesse ein und freuen uns\r"
                               "auf Ihren Besuch an unserem Stand in Halle 4.\r\r");
    doc.body = body + QStringLiteral("Mit freundlichen Grüßen\rIhr Vertrieb\r");
    doc.personalised = true; // one message per recipient
    doc.connections = connectionsIndex(connections);
    doc.optionalTagNames[1] = QStringLiteral("Kundennummer");
    doc.optionalTagNames[2] = QStringLiteral("Ort");
    static const char* const first[] = {"Anna", "Jörg", "Maria", "Thomas", "Søren", "Ingrid", "Peter", "Zoë"};
    static const char* const last[] = {"Müller", "Schmidt", "Nowak", "Öztürk", "García", "Weiß"};
    static const char* const cities[] = {"München", "Zürich", "Kraków", "Malmö", "Wien", "Köln"};
    RecipientList& list = doc.recipientList;
    for (int i = 0; i < count; ++i) {
        const int row = list.appendRecipient();
        list.setCell(row, kFirstName, QString::fromUtf8(first[i % 8]));
        list.setCell(row, kLastName, QString::fromUtf8(last[i % 6]));
        list.setCell(row, kAddress, QStringLiteral("kunde") + QString::number(i) + QStringLiteral("@example.test"));
        list.setCell(row, kOptFirst, QStringLiteral("K-") + QString::number(100000 + i));
        list.setCell(row, kOptFirst + 1, QString::fromUtf8(cities[i % 6]));
    }
    doc.filePath = file;
    Preferences prefs;
    if (!storage::saveDocument(doc, prefs).ok) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(2);
    }
    return file;
}

// The longest time between two ticks of a 10 ms timer while it runs.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_last = 0;
        m_clock.start();
        m_timer.start(10);
    }
    qint64 stop()
    {
        m_timer.stop();
        // The time since the last tick counts too: a run that ends in a stall
        // stalled.
        return std::max(m_longest, m_clock.elapsed() - m_last);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Counts paint events of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

void closeWindow(DocumentWindow* window)
{
    window->document().unsavedChanges = false;
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

int countSent(const MailDocument& doc)
{
    int sent = 0;
    for (int row = 0; row < doc.recipientList.rowCount(); ++row)
        if (doc.recipientList.status(row) == kStatusSent)
            ++sent;
    return sent;
}

double openHeadless(const QString& file, int count)
{
    MailDocument doc;
    doc.filePath = file;
    QElapsedTimer t;
    t.start();
    const storage::LoadResult loaded = storage::loadDocument(doc);
    const double s = seconds(t);
    if (!loaded.ok || doc.recipientList.rowCount() != count) {
        std::fprintf(stderr, "headless load failed: %s\n", qPrintable(loaded.message));
        std::exit(2);
    }
    return s;
}

struct WindowOpen {
    double open = 0;   ///< until the list has painted
    double create = 0; ///< of which createDocument (read, build, show)
    double scroll = 0; ///< scrolling to the last row and painting it
};

WindowOpen openWindow(Application& app, const QString& file, int count)
{
    WindowOpen r;
    QElapsedTimer t;
    t.start();
    DocumentWindow* window = app.createDocument(file, false);
    r.create = seconds(t);
    if (!window || window->document().recipientList.rowCount() != count) {
        std::fprintf(stderr, "the window did not open %s\n", qPrintable(file));
        std::exit(2);
    }
    window->findChild<QTabWidget*>(QStringLiteral("TabPanel1"))->setCurrentIndex(1);
    auto* view = window->findChild<QAbstractItemView*>(QStringLiteral("LB_AddrList"));
    PaintCounter painted;
    view->viewport()->installEventFilter(&painted);
    while (painted.paints == 0 && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    r.open = seconds(t);

    t.restart();
    const int before = painted.paints;
    view->scrollToBottom();
    while (painted.paints == before && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    r.scroll = seconds(t);
    view->viewport()->removeEventFilter(&painted);
    closeWindow(window);
    return r;
}

struct SendResult {
    double seconds = 0;
    double cpu = 0;
    qint64 stallMs = 0;
    int sent = 0;
};

// Times one run from `start` until the sender's run ends, with the stall
// meter ticking throughout.
SendResult measureRun(engine::MailSender& sender, const MailDocument& doc, const std::function<void()>& start)
{
    QEventLoop loop;
    QObject::connect(&sender, &engine::MailSender::runEnded, &loop, &QEventLoop::quit);
    StallMeter stalls;
    SendResult r;
    QElapsedTimer t;
    stalls.start();
    const double cpu0 = cpuSeconds();
    t.start();
    start();
    if (sender.isSending())
        loop.exec();
    r.seconds = seconds(t);
    r.cpu = cpuSeconds() - cpu0;
    r.stallMs = stalls.stop();
    r.sent = countSent(doc);
    if (sender.RunFailedToStart)
        std::fprintf(stderr, "run refused: %s\n", qPrintable(doc.statusMessage));
    return r;
}

SendResult sendHeadless(const QString& file, Preferences& prefs)
{
    MailDocument doc;
    doc.filePath = file;
    if (!storage::loadDocument(doc).ok)
        std::exit(2);
    engine::MailSender sender(doc, prefs);
    return measureRun(sender, doc, [&] { sender.send(engine::NormalRun, true); });
}

SendResult sendWindow(Application& app, const QString& file, int tab)
{
    DocumentWindow* window = app.createDocument(file, false);
    if (!window)
        std::exit(2);
    window->findChild<QTabWidget*>(QStringLiteral("TabPanel1"))->setCurrentIndex(tab);
    // Let the window settle before the clock starts.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    const SendResult r = measureRun(window->sender(), window->document(), [&] { window->controller().sendOrCancel(); });
    closeWindow(window);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // As the application itself starts.
    heap::KeepFreedMemory();
    engine::Environment::KeepLocalTimeZone();
    QApplication qapp(argc, argv);
    int openCount = 100000;
    int sendCount = 10000;
    int connections = 5;
    int runs = 3;
    const QStringList args = qapp.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--open-count" && i + 1 < args.size())
            openCount = args[++i].toInt();
        else if (args[i] == u"--send-count" && i + 1 < args.size())
            sendCount = args[++i].toInt();
        else if (args[i] == u"--connections" && i + 1 < args.size())
            connections = args[++i].toInt();
        else if (args[i] == u"--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: window_load_bench [--open-count N] [--send-count N] [--connections C] "
                                 "[--runs R]\n");
            return 2;
        }
    }
    if (connectionsIndex(connections) < 0) {
        std::fprintf(stderr, "%d connections is not a choice of the document\n", connections);
        return 2;
    }

    MemorySecretStore secrets;
    SecretStore::install(&secrets);
    Preferences prefs;
    prefs.mailDeliveryReport = 0; // the sink takes no report; the run ends with the last recipient
    Application app(prefs);
    app.StartUp();

    SmtpSink sink;
    if (!sink.start())
        return 2;
    QTemporaryDir dir;
    const QString openFile = writeMailing(dir.filePath(QStringLiteral("Oeffnen.brv")), openCount, connections, sink.port());
    const QString sendFile = writeMailing(dir.filePath(QStringLiteral("Senden.brv")), sendCount, connections, sink.port());
    std::printf("window beside headless, best of %d runs; smtp-sink on 127.0.0.1:%u\n", runs, sink.port());
    std::fflush(stdout);
    bool targetsMet = true;

    double bestHeadlessOpen = 1e18, bestWindowOpen = 1e18, bestCreate = 1e18, bestScroll = 1e18;
    for (int run = 0; run < runs; ++run) {
        bestHeadlessOpen = std::min(bestHeadlessOpen, openHeadless(openFile, openCount));
        const WindowOpen w = openWindow(app, openFile, openCount);
        if (w.open < bestWindowOpen) {
            bestWindowOpen = w.open;
            bestCreate = w.create;
        }
        bestScroll = std::min(bestScroll, w.scroll);
    }
    const double openRatio = bestWindowOpen / bestHeadlessOpen;
    targetsMet = targetsMet && openRatio < kTargetRatio;
    std::printf("open %d recipients: headless %.3f s, window %.3f s (%.3f s to read and show, then the list's "
                "first paint); ratio %.2f (target < %.2f); scroll to the last row %.1f ms\n",
                openCount, bestHeadlessOpen, bestWindowOpen, bestCreate, openRatio, kTargetRatio, bestScroll * 1000);
    std::fflush(stdout);
    if (sendCount <= 0) {
        sink.stop();
        std::printf("%s\n", targetsMet ? "targets met" : "TARGET MISSED");
        return targetsMet ? 0 : 1;
    }

    struct Mode {
        const char* name;
        int tab; // -1: headless
        double best = 1e18;
        double cpu = 1e18;
        qint64 stall = 0;
    };
    Mode modes[] = {{"headless", -1}, {"window, Empfänger tab", 1}, {"window, Sendung tab", 4}};
    bool allSent = true;
    for (int run = 0; run < runs; ++run) {
        for (Mode& mode : modes) {
            // Every run starts from the saved document: the statuses a run
            // journals would otherwise be folded into the next opening.
            storage::DeliveryJournal::Remove(sendFile);
            const SendResult r = mode.tab < 0 ? sendHeadless(sendFile, prefs) : sendWindow(app, sendFile, mode.tab);
            if (r.sent != sendCount) {
                std::fprintf(stderr, "%s: run %d ended with %d of %d rows Sent\n", mode.name, run + 1, r.sent, sendCount);
                allSent = false;
            }
            mode.best = std::min(mode.best, r.seconds);
            mode.cpu = std::min(mode.cpu, r.cpu);
            mode.stall = std::max(mode.stall, r.stallMs);
        }
    }
    std::printf("send %d recipients over %d connections:\n", sendCount, connections);
    for (const Mode& mode : modes) {
        std::printf("  %-22s %.3f s (%.0f msg/s), %.3f s CPU, longest stall %lld ms", mode.name, mode.best,
                    sendCount / mode.best, mode.cpu, qint64(mode.stall));
        if (mode.tab >= 0) {
            const double ratio = mode.best / modes[0].best;
            const double cpuRatio = mode.cpu / modes[0].cpu;
            std::printf("; ratio %.2f, CPU ratio %.2f (target < %.2f), stall target < %lld ms", ratio, cpuRatio,
                        kTargetRatio, qint64(kTargetStallMs));
            targetsMet = targetsMet && cpuRatio < kTargetRatio && mode.stall < kTargetStallMs;
        }
        std::printf("\n");
    }
    sink.stop();
    if (!allSent) {
        std::printf("FAILED: not every run ended with all %d rows Sent\n", sendCount);
        return 2;
    }
    std::printf("%s\n", targetsMet ? "targets met" : "TARGET MISSED");
    return targetsMet ? 0 : 1;
}
