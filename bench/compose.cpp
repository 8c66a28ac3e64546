// Composing speed: personalises and writes N messages (text|HTML body of
// about 20 KB with 30 tags and 3 conditional blocks) the way a run does,
// without a connection, and prints messages per second. Run by
// bench/run-compose beside Python's email package building the same
// personalised messages.
#include "ProcessTime.h"
#include "compose/MessageComposer.h"
#include "compose/PreparedTexts.h"
#include "personalise/ConditionalText.h"
#include "platform/EngineEnvironment.h"
#include "platform/HeapReuse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <cstdio>

using namespace compose;

namespace {
// Returns one string, the plain text followed by the HTML. Each part has 15 paragraphs carrying
// one tag each, which gives the 30 tags.
QString makeBody()
{
    // About 20 KB: a plain part and an HTML part, 30 tags, 3 conditions.
    QString plain;
    QString html = QStringLiteral("<HTML><BODY>\r");
    const QStringList tags{"[Vorname]", "[Nachname]", "[Firma]", "[E-Mail Adresse]", "[Opt1]", "[Opt2]"};
    for (int i = 0; i < 15; ++i) {
        // Tags cycle through the six names by i % 6, and the HTML uses (i + 1) % 6. So paragraph 7
        // names [Nachname] in the plain part and [Firma] in the HTML part.
        plain += QStringLiteral("Absatz %1 für %2: Wir freuen uns über Ihr Interesse an unseren Angeboten.\r").arg(i).arg(tags[i % tags.size()]);
        html += QStringLiteral("<P>Absatz %1 für <B>%2</B>: Wir freuen uns über Ihr Interesse an unseren Angeboten, "
                               "die wir Ihnen hiermit gerne vorstellen möchten.</P>\r").arg(i).arg(tags[(i + 1) % tags.size()]);
    }
    for (int i = 0; i < 3; ++i)
        html += QStringLiteral("<IF [[Opt1]] = \"Gold\">Exklusiv für Gold-Kunden %1<ELSEIF [[Opt1]] = \"Silber\">Silber %1<ELSE>Standard %1</IF>\r").arg(i);
    // The size counts UTF-16 units, not bytes. The loop adds whole paragraphs until the HTML
    // reaches at least 18000, so it ends a little past that before the closing tags.
    while (html.size() < 18000)
        html += QStringLiteral("<P>Weitere Informationen zu Produkten, Preisen und Lieferbedingungen finden Sie auf unserer Seite.</P>\r");
    html += QStringLiteral("</BODY></HTML>");
    return plain + html;
}
} // namespace

int main(int argc, char** argv)
{
    heap::KeepFreedMemory(); // as the application does
    engine::Environment::KeepLocalTimeZone();
    QCoreApplication app(argc, argv);
    // The first argument is the message count (default 10000). The second is the index handed to
    // SetEncoding (default 24).
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int charsetIndex = argc > 2 ? QByteArray(argv[2]).toInt() : 24;

    ComposeSnapshot snap;
    SetEncoding(snap.charset, charsetIndex);
    snap.mailFormat = MailFormat::TextAndHtml;
    snap.senderName = QStringLiteral("Anna Berg");
    snap.senderAddress = QStringLiteral("anna@example.org");
    snap.tags.personalised = true;
    // Opt1 to Opt20 fill slots 1 to 20. Opt1 is the name that the [Opt1] tags and the IF
    // conditions in the body refer to.
    for (int i = 1; i <= 20; ++i)
        snap.tags.optionalTagNames[size_t(i)] = QStringLiteral("Opt%1").arg(i);
    MessageTexts texts{QStringLiteral("Angebot für [Vorname] [Nachname]"), makeBody(), QStringLiteral("Gruß, [Firma]")};

    personalise::DeliveryEntries entries;
    const QStringList levels{"Gold", "Silber", "Bronze"};
    for (int i = 0; i < count; ++i) {
        personalise::DeliveryEntry e{QStringLiteral("Jörg%1").arg(i), QStringLiteral("r%1@example.org").arg(i), i,
                                     QStringLiteral("Müller"), QStringLiteral("Firma %1 GmbH").arg(i), {}};
        // Opt1 cycles through Gold, Silber and Bronze, so the IF chain takes each branch in turn.
        // Row 0 takes the first branch, row 1 the ELSEIF, and row 2 falls to ELSE.
        e.optional[1] = levels[i % 3];
        for (int o = 2; o <= 20; ++o)
            e.optional[size_t(o)] = QStringLiteral("Feld %1").arg(o);
        entries << e;
    }

    MessageInput in;
    in.snapshot = &snap;
    in.texts = &texts;
    in.entries = entries;
    in.now = QDateTime::currentDateTime();
    in.random = DefaultRandomSource();
    qint64 bytes = 0;
    QElapsedTimer timer;
    timer.start();
    // Both clocks start before PreparedTexts is built, so its one-time cost is part of the
    // measured time.
    const double cpuStart = cpuSeconds();
    in.prepared = std::make_shared<const PreparedTexts>(snap, texts); // once per run, as a run does
    for (int i = 0; i < count; ++i) {
        in.pointer = i + 2; // past the recipient being written
        // Each message gets its own Message-ID, so no two compositions give the same header block.
        in.messageId = "<" + QByteArray::number(i) + "@example.org>";
        bytes += ComposeMessage(in).data.size();
    }
    const double cpu = cpuSeconds() - cpuStart;
    const double seconds = timer.nsecsElapsed() / 1e9;
    // With 1000 messages totalling 20,480,000 bytes, the size column prints 20.0 KB. Both rates
    // divide the count by the elapsed wall or processor seconds.
    std::printf("%d messages, %.1f KB each, %.3f s, %.0f msg/s, processor %.3f s, %.0f msg/s\n", count, bytes / 1024.0 / count,
                seconds, count / seconds, cpu, count / cpu);
    return 0;
}
