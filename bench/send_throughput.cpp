// Sending throughput: a personalised run of N recipients (default 10,000)
// through 1, 5 and 25 connections to postfix's smtp-sink on loopback, beside
// postfix's smtp-source sending as many messages of the same size with the
// same concurrency to the same sink in the same run.
//
//   send_throughput_bench [--count N] [--runs R] [--connections 1,5,25] [--engine-only]
//
// The engine side is the whole sending path as the Send button drives it:
// MailSender deals the rows out, every connection greets, names the
// recipient, has the message composed and written (PersonalisedMessageWriter, the
// run's own writer) and marks the row "Sent". Its CPU is this process's
// user+sys time over the run alone; smtp-source and smtp-sink
// are child processes, so their time never lands in it.
//
// The CPU target is for the engine besides composing. Composing is measured
// on its own: after each run the same writer composes every message of the
// run once more, with the run's snapshot and entries but no connection,
// and that CPU is taken off the run's. Both figures are printed, beside
// smtp-source's own CPU per message: the same conversation with nothing
// else around it, the floor this machine's network stack sets.
//
// Each configuration runs R times (default 3), the engine and smtp-source
// interleaved so that a busy machine slows both alike; the best rate and the
// lowest CPU per message of the runs are reported, since another job on the
// machine only ever makes a run slower.
//
// The ~2 KB body greets each recipient by first name ("[Vorname]"); the
// header block differs per recipient too (To, Date, Message-ID). smtp-source
// sends the first recipient's message every time, so sizes agree to a few
// bytes.
//
// Exit status: 0 when every target is met, 1 when one is missed, 2 when a
// run did not end with every row "Sent" or the tools failed.

#include "ChildProcess.h"
#include "ProcessTime.h"
#include "compose/PreparedTexts.h"
#include "engine/MailSender.h"
#include "engine/MessageWriter.h"
#include "engine/RunSetup.h"
#include "engine/SmtpConnection.h"
#include "engine/PersonalisedMessageWriter.h"
#include "SmtpSink.h"
#include "platform/EngineEnvironment.h"
#include "platform/HeapReuse.h"
#include "recipients/RecipientList.h"
#include "storage/Controls.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace recipients;

namespace {

constexpr double kTargetRatio = 0.7;       // of smtp-source's rate at 25 connections
constexpr double kTargetCpuUsPerMsg = 100; // engine CPU per message
constexpr int kTargetConnections = 25;

const char* kSource = "/usr/sbin/smtp-source";

// A body of about 2 KB in lines under 72 characters (longer lines would
// stop the run's document check to ask), with CR line ends as the editor
// keeps them.
QString body()
{
    QString text = QStringLiteral("Dear [Vorname],\r\r");
    const QString para = QStringLiteral(
        "thank you for your order of last week. We are pleased to let you\r"
        "know that the items you chose have left our warehouse today and\r"
        "should reach you within the next three to five working days.\r");
    while (text.size() < 1900)
        text += para + u'\r';
    text += QStringLiteral("Kind regards,\rThe Brevora team\r");
    return text;
}

int connectionsIndex(int connections)
{
    const auto items = controls::connectionChoices();
    for (int i = 0; i < int(items.size()); ++i)
        if (controls::ItemText(items, i).toInt() == connections)
            return i;
    return -1;
}

void fillDocument(MailDocument& doc, int count, int connections, quint16 port)
{
    doc.smtpHost = QStringLiteral("127.0.0.1:") + QString::number(port);
    doc.senderAddress = QStringLiteral("sender@example.test");
    doc.senderName = QStringLiteral("Brevora Bench");
    doc.subject = QStringLiteral("Your order has shipped");
    doc.body = body();
    doc.personalised = true; // one message per recipient
    doc.connections = connectionsIndex(connections);
    static const char* const names[] = {"Anna", "Jörg", "Maria", "Thomas", "Søren", "Ingrid", "Peter", "Zoë"};
    RecipientList& list = doc.recipientList;
    for (int i = 0; i < count; ++i) {
        const int row = list.appendRecipient();
        list.setCell(row, kFirstName, QString::fromUtf8(names[i % 8]));
        list.setCell(row, kLastName, QStringLiteral("Muster"));
        list.setCell(row, kAddress, QStringLiteral("user") + QString::number(i) + QStringLiteral("@example.test"));
    }
}

// The run's own writer outside a run: the snapshot and entries a run of
// `count` recipients would use, on a connection that is never opened.
class OfflineWriter {
public:
    OfflineWriter(int count, quint16 port)
    {
        fillDocument(m_doc, count, 1, port);
        engine::MailSender sender(m_doc, Preferences::current());
        sender.prepare();
        sender.totalEntries = count;
        auto settings = std::make_shared<engine::RunSettings>(engine::makeRunSettings(m_doc));
        auto message =
            std::make_shared<compose::MessageTexts>(compose::MessageTexts{sender.msgSubject, sender.msgBody, sender.msgSig});
        personalise::DeliveryEntries entries;
        for (int row = 0; row < count; ++row)
            entries << engine::makeDeliveryEntry(m_doc, row);
        m_socket = std::make_unique<engine::SmtpConnection>(nullptr, settings, message, nullptr, 1, 1, entries, TlsChoice::Off);
        auto snapshot = std::make_shared<const compose::ComposeSnapshot>(sender.composeSnapshot());
        auto prepared = std::make_shared<const compose::PreparedTexts>(*snapshot, *message);
        m_writer = std::make_unique<engine::PersonalisedMessageWriter>(m_socket->conversation(), std::move(snapshot), std::move(prepared));
    }

    /// The message of recipient `index` (from 0) as the run composes it.
    QByteArray compose(int index)
    {
        m_socket->conversation().nextEntry = index + 2; // one past the recipient being written
        return m_writer->composeMessage();
    }

private:
    MailDocument m_doc;
    std::unique_ptr<engine::SmtpConnection> m_socket;
    std::unique_ptr<engine::PersonalisedMessageWriter> m_writer;
};

// The message the engine sends to the first recipient, with LF line ends:
// smtp-source -F sends it with CRLF, so both sides put the same bytes on
// the wire per message.
QByteArray sampleMessage(quint16 port)
{
    OfflineWriter writer(1, port);
    QByteArray text = writer.compose(0);
    text.replace("\r\n", "\n").replace('\r', '\n');
    if (!text.endsWith('\n'))
        text += '\n';
    return text;
}

// CPU seconds that composing the `count` messages of a run takes.
double composeCpu(int count, quint16 port)
{
    OfflineWriter writer(count, port);
    const double cpu0 = cpuSeconds();
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes += writer.compose(i).size();
    const double cpu = cpuSeconds() - cpu0;
    if (bytes == 0)
        std::fprintf(stderr, "composing gave no text\n");
    return cpu;
}

struct EngineResult {
    double seconds = 0;
    double cpu = 0;
    int sent = 0;
    int errors = 0;
    int rowsSent = 0;
};

EngineResult runEngine(int count, int connections, quint16 port)
{
    MailDocument doc;
    fillDocument(doc, count, connections, port);
    engine::MailSender sender(doc, Preferences::current());
    QEventLoop loop;
    QObject::connect(&sender, &engine::MailSender::runEnded, &loop, &QEventLoop::quit);

    EngineResult r;
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    sender.send(engine::NormalRun, true);
    if (sender.isSending())
        loop.exec();
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    r.cpu = cpuSeconds() - cpu0;
    r.sent = sender.SMTP_TotalMailSent;
    r.errors = sender.Report_ErrorCount();
    for (int row = 0; row < doc.recipientList.rowCount(); ++row)
        if (doc.recipientList.status(row) == kStatusSent)
            ++r.rowsSent;
    if (sender.RunFailedToStart)
        std::fprintf(stderr, "engine run refused: %s\n", qPrintable(doc.statusMessage));
    return r;
}

struct SourceResult {
    double seconds = 0;
    double cpu = 0; ///< smtp-source's own user+sys time
    bool ok = false;
};

SourceResult runSource(int count, int sessions, quint16 port, const QString& messageFile)
{
    // -d keeps each session's connection for its next message, as the
    // engine's connections do.
    const QStringList args{QStringLiteral("-d"),
                           QStringLiteral("-F"), messageFile,
                           QStringLiteral("-m"), QString::number(count),
                           QStringLiteral("-s"), QString::number(sessions),
                           QStringLiteral("-M"), QStringLiteral("localhost"),
                           QStringLiteral("-f"), QStringLiteral("sender@example.test"),
                           QStringLiteral("-t"), QStringLiteral("user@example.test"),
                           QStringLiteral("127.0.0.1:") + QString::number(port)};
    SourceResult r;
    ChildProcess p;
    QElapsedTimer wall;
    wall.start();
    if (!p.start(QString::fromLatin1(kSource), args)) {
        std::fprintf(stderr, "smtp-source did not run\n");
        return r;
    }
    const int exitCode = p.wait(&r.cpu);
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    r.ok = exitCode == 0;
    if (!r.ok)
        std::fprintf(stderr, "smtp-source failed (%d)\n", exitCode);
    return r;
}

QList<int> parseList(const QString& text)
{
    QList<int> out;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts))
        out << part.toInt();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    heap::KeepFreedMemory(); // as the application does
    engine::Environment::KeepLocalTimeZone();
    int count = 10000;
    int runs = 3;
    bool engineOnly = false;
    QList<int> connectionCounts{1, 5, 25};
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--count" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == u"--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == u"--connections" && i + 1 < args.size())
            connectionCounts = parseList(args[++i]);
        else if (args[i] == u"--engine-only")
            engineOnly = true;
        else {
            std::fprintf(stderr, "usage: send_throughput_bench [--count N] [--runs R] [--connections 1,5,25] "
                                 "[--engine-only]\n");
            return 2;
        }
    }
    for (int c : connectionCounts)
        if (connectionsIndex(c) < 0) {
            std::fprintf(stderr, "%d connections is not a choice of the document\n", c);
            return 2;
        }

    SmtpSink sink;
    if (!sink.start())
        return 2;
    const quint16 port = sink.port();
    const auto stopSink = [&] { sink.stop(); };

    QTemporaryDir dir;
    const QString messageFile = dir.filePath(QStringLiteral("message.txt"));
    const QByteArray sample = sampleMessage(port);
    {
        QFile f(messageFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(sample) != sample.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(messageFile));
            stopSink();
            return 2;
        }
    }
    std::printf("%d personalised messages of about %lld bytes each to smtp-sink on 127.0.0.1:%u; best of %d runs\n",
                count, qint64(sample.size() + sample.count('\n')), port, runs);
    std::fflush(stdout);

    bool allSent = true;
    bool targetsMet = true;
    for (int c : connectionCounts) {
        double bestEngineRate = 0, bestSourceRate = 0, bestSourceCpuUs = 1e18;
        // CPU per message of the run with the least engine CPU besides composing.
        double bestCpuUs = 1e18, bestTotalUs = 0, bestComposeUs = 0;
        for (int run = 0; run < runs; ++run) {
            if (!engineOnly) {
                const SourceResult s = runSource(count, c, port, messageFile);
                if (!s.ok)
                    allSent = false;
                else {
                    bestSourceRate = std::max(bestSourceRate, count / s.seconds);
                    bestSourceCpuUs = std::min(bestSourceCpuUs, s.cpu / count * 1e6);
                }
            }
            const EngineResult e = runEngine(count, c, port);
            if (e.rowsSent != count || e.sent != count || e.errors != 0) {
                std::fprintf(stderr, "%d connections: run %d ended with %d of %d rows Sent (%d counted, %d failed)\n",
                             c, run + 1, e.rowsSent, count, e.sent, e.errors);
                allSent = false;
            }
            bestEngineRate = std::max(bestEngineRate, count / e.seconds);
            const double totalUs = e.cpu / count * 1e6;
            const double composeUs = composeCpu(count, port) / count * 1e6;
            if (totalUs - composeUs < bestCpuUs) {
                bestCpuUs = totalUs - composeUs;
                bestTotalUs = totalUs;
                bestComposeUs = composeUs;
            }
        }
        const bool cpuOk = bestCpuUs < kTargetCpuUsPerMsg;
        targetsMet = targetsMet && cpuOk;
        std::printf("%d connection%s: brevora %.0f msg/s, %.0f µs CPU/msg (%.3f CPU s per 1,000 msgs) = composing "
                    "%.0f µs + engine %.0f µs (target < %.0f µs)",
                    c, c == 1 ? "" : "s", bestEngineRate, bestTotalUs, bestTotalUs / 1000.0, bestComposeUs, bestCpuUs,
                    kTargetCpuUsPerMsg);
        if (!engineOnly && bestSourceRate > 0) {
            const double ratio = bestEngineRate / bestSourceRate;
            std::printf("; smtp-source %.0f msg/s, %.0f µs CPU/msg; ratio %.2f", bestSourceRate, bestSourceCpuUs,
                        ratio);
            if (c == kTargetConnections) {
                std::printf(" (target >= %.1f)", kTargetRatio);
                targetsMet = targetsMet && ratio >= kTargetRatio;
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    stopSink();
    if (!allSent) {
        std::printf("FAILED: not every run ended with all %d rows Sent\n", count);
        return 2;
    }
    std::printf("%s\n", targetsMet ? "targets met" : "TARGET MISSED");
    return targetsMet ? 0 : 1;
}
