// Document file I/O benchmark: one measured operation per process.
//
//   document_io_bench generate <rows> <file.brv>   build the mailing and save it (the load input)
//   document_io_bench save <rows> <file.brv>       build the mailing in memory, time saveDocument
//   document_io_bench load <file.brv> <rows>       time loadDocument into a fresh document
//   document_io_bench idle                         a process that only starts Qt (memory floor)
//
// Every command prints one line of key=value pairs (seconds, peak_kb,
// before_kb, bytes, rows) for bench/run-document-io to collect. The peak is
// the process's ru_maxrss, which is why each operation gets a process of its
// own: a load measured after a save in the same process would report the
// save's peak.
//
// The mailing is built from a fixed seed so every run, and the Python
// baseline that reads the same file, sees the same rows.

#include "platform/HeapReuse.h"
#include "platform/SecretStore.h"
#include "recipients/RecipientList.h"
#include "storage/DocumentFile.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/resource.h>

using namespace recipients;

namespace {

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // kilobytes on Linux
}

struct Name {
    const char* shown;
    const char* ascii; // as it appears in the address
};

// A mix of plain ASCII and names that need two- and three-byte UTF-8, as a
// European customer list has them.
constexpr Name kFirstNames[] = {
    {"Anna", "anna"},       {"Jörg", "joerg"},      {"Zoë", "zoe"},         {"Łukasz", "lukasz"},
    {"François", "francois"}, {"Søren", "soeren"},  {"José", "jose"},       {"Maria", "maria"},
    {"Thomas", "thomas"},   {"Ingrid", "ingrid"},   {"Ömer", "oemer"},      {"Çağla", "cagla"},
    {"Michael", "michael"}, {"Sabine", "sabine"},   {"Peter", "peter"},     {"Jürgen", "juergen"},
    {"Ελένη", "eleni"},     {"Dmitrij", "dmitrij"}, {"Hannah", "hannah"},   {"Lars", "lars"},
    {"Agnès", "agnes"},     {"Karin", "karin"},     {"Stefan", "stefan"},   {"Martina", "martina"},
    {"美咲", "misaki"},     {"Björn", "bjoern"},    {"Núria", "nuria"},     {"Olaf", "olaf"},
};
constexpr Name kLastNames[] = {
    {"Müller", "mueller"},     {"Schmidt", "schmidt"},   {"Nowak", "nowak"},       {"Dubois", "dubois"},
    {"Öztürk", "oeztuerk"},    {"García", "garcia"},     {"Jensen", "jensen"},     {"Weiß", "weiss"},
    {"Kowalczyk", "kowalczyk"}, {"Rossi", "rossi"},      {"Åkesson", "akesson"},   {"Papadopoulou", "papadopoulou"},
    {"Fischer", "fischer"},    {"Hoffmann", "hoffmann"}, {"Lefèvre", "lefevre"},   {"O'Brien", "obrien"},
    {"Schäfer", "schaefer"},   {"Novák", "novak"},       {"Wagner", "wagner"},     {"Becker", "becker"},
    {"van der Berg", "vanderberg"}, {"Yılmaz", "yilmaz"}, {"Nakamura", "nakamura"}, {"Keller", "keller"},
};
constexpr const char* kDomains[] = {
    "example.org", "example.com", "mail.example.de", "kunden.example.at", "example.ch", "post.example.pl",
    "example.fr", "example.co.uk", "firma-example.de", "example.net",
};
constexpr const char* kStreets[] = {
    "Königstraße", "Hauptstraße", "Rue de la Paix", "ulica Długa", "Bahnhofstrasse", "Via Roma",
    "Nørregade", "Gartenweg", "Am Mühlbach", "Calle Mayor",
};
constexpr const char* kCities[] = {
    "München", "Zürich", "Kraków", "Malmö", "Lyon", "Wien", "Köln", "Göteborg", "Sevilla", "Berlin",
    "Hamburg", "Graz",
};
constexpr const char* kCountries[] = {"DE", "CH", "PL", "SE", "FR", "AT", "ES", "DK", "IT", "NL"};
constexpr const char* kCompanies[] = {
    "Müller & Söhne GmbH", "ACME Handels AG", "Brauerei Zum Löwen", "Société Générale de Café",
    "Nordlicht Design", "Kowalski Sp. z o.o.", "Bäckerei Schneider", "Stadtwerke Süd", "Holzbau Ærø ApS",
    "Ingenieurbüro Weiß",
};
constexpr const char* kNotes[] = {
    "Rückruf erwünscht – Termin im März", "VIP", "bevorzugt Briefpost", "Messe 2023: Stand B12",
    "Rabatt 10 % vereinbart", "", "Ansprechpartnerin wechselt im Sommer", "spricht Französisch",
};

template <size_t N>
QString pick(std::mt19937& rng, const char* const (&items)[N])
{
    return QString::fromUtf8(items[rng() % N]);
}

QString digits(std::mt19937& rng, int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += QChar(u'0' + char16_t(rng() % 10));
    return s;
}

// The document a mailing of `rows` recipients is saved from: every second
// recipient has all 20 optional fields filled.
void buildMailing(MailDocument& doc, int rows)
{
    doc.accountId = QStringLiteral("Vertrieb");
    doc.smtpHost = QStringLiteral("smtp.example.org");
    doc.senderAddress = QStringLiteral("vertrieb@example.org");
    doc.senderName = QStringLiteral("Vertrieb Süd");
    doc.subject = QStringLiteral("Ihre Einladung zur Frühjahrsmesse, [Vorname]");
    doc.body = QStringLiteral("Guten Tag [Anrede] [Nachname],\r\rwir laden Sie herzlich ein.\r\rMit freundlichen Grüßen\r");
    static const char* const tags[] = {
        "Anrede", "Titel", "Straße", "PLZ", "Ort", "Land", "Telefon", "Mobil", "Kundennummer", "Geburtstag",
        "Mitglied seit", "Sprache", "Segment", "Letzte Bestellung", "Umsatz", "Newsletter", "Abteilung",
        "Position", "Website", "Notiz"};
    for (int i = 1; i <= 20; ++i)
        doc.optionalTagNames[size_t(i)] = QString::fromUtf8(tags[i - 1]);

    std::mt19937 rng(20240607);
    RecipientList& list = doc.recipientList;
    std::array<QString, kColumnCount> cells;
    for (int n = 0; n < rows; ++n) {
        cells.fill(QString());
        const Name& first = kFirstNames[rng() % std::size(kFirstNames)];
        const Name& last = kLastNames[rng() % std::size(kLastNames)];
        cells[kFirstName] = QString::fromUtf8(first.shown);
        cells[kLastName] = QString::fromUtf8(last.shown);
        cells[kAddress] = QString::fromUtf8(first.ascii) + u'.' + QString::fromUtf8(last.ascii)
            + QString::number(n) + u'@' + pick(rng, kDomains);
        if (rng() % 10 < 6)
            cells[kCompany] = pick(rng, kCompanies);
        if (n % 2 == 0) {
            const bool woman = rng() % 2;
            const QString opt[20] = {
                woman ? QStringLiteral("Frau") : QStringLiteral("Herr"),
                rng() % 5 == 0 ? QStringLiteral("Dr.") : QString(),
                pick(rng, kStreets) + u' ' + QString::number(1 + rng() % 180),
                digits(rng, 5),
                pick(rng, kCities),
                pick(rng, kCountries),
                QStringLiteral("+49 ") + digits(rng, 2) + u' ' + digits(rng, 7),
                QStringLiteral("+49 15") + digits(rng, 1) + u' ' + digits(rng, 8),
                QStringLiteral("K-") + digits(rng, 6),
                QStringLiteral("19%1-%2-%3").arg(50 + rng() % 50).arg(1 + rng() % 12, 2, 10, QChar(u'0')).arg(1 + rng() % 28, 2, 10, QChar(u'0')),
                QString::number(2000 + rng() % 24),
                rng() % 3 == 0 ? QStringLiteral("fr") : QStringLiteral("de"),
                rng() % 4 == 0 ? QStringLiteral("Premium") : QStringLiteral("Standard"),
                QStringLiteral("2024-%1-%2").arg(1 + rng() % 12, 2, 10, QChar(u'0')).arg(1 + rng() % 28, 2, 10, QChar(u'0')),
                QString::number(rng() % 9000 + 100) + QStringLiteral(",") + digits(rng, 2) + QStringLiteral(" €"),
                rng() % 2 ? QStringLiteral("ja") : QStringLiteral("nein"),
                rng() % 2 ? QStringLiteral("Einkauf") : QStringLiteral("Geschäftsführung"),
                woman ? QStringLiteral("Leiterin Einkauf") : QStringLiteral("Leiter Vertrieb"),
                QStringLiteral("https://www.") + pick(rng, kDomains) + QStringLiteral("/kontakt"),
                pick(rng, kNotes),
            };
            for (int f = 0; f < 20; ++f)
                cells[size_t(kOptFirst + f)] = opt[f];
            if (rng() % 4 == 0)
                cells[kDetailText] = QStringLiteral("Ansprechpartner: ") + pick(rng, kCompanies);
        }
        const unsigned fate = rng() % 100;
        cells[kStatus] = fate < 10 ? kStatusSent : fate < 13 ? kStatusFailed : QString();
        const int row = list.appendRecipient();
        list.setCells(row, cells);
        list.setChecked(row, fate % 10 != 9);
        list.gAddressBase.insert(cells[kAddress]);
    }
}

int usage()
{
    std::fprintf(stderr,
                 "usage: document_io_bench generate <rows> <file.brv>\n"
                 "       document_io_bench save <rows> <file.brv>\n"
                 "       document_io_bench load <file.brv> <rows>\n"
                 "       document_io_bench idle\n");
    return 2;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    heap::KeepFreedMemory(); // as the application does
    QCoreApplication app(argc, argv);
    // Nothing here may reach the desktop keyring; the mailing has no
    // password, but a store in memory makes sure of it.
    MemorySecretStore secrets;
    SecretStore::install(&secrets);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args[0];

    if (command == u"idle" && args.size() == 1) {
        std::printf("seconds=0 peak_kb=%ld before_kb=%ld\n", peakKb(), peakKb());
        return 0;
    }
    if ((command == u"generate" || command == u"save") && args.size() == 3) {
        const int rows = args[1].toInt();
        MailDocument doc;
        buildMailing(doc, rows);
        doc.filePath = QFileInfo(args[2]).absoluteFilePath();
        const long before = peakKb();
        const auto start = std::chrono::steady_clock::now();
        const storage::SaveResult saved = storage::saveDocument(doc, Preferences::current());
        const double seconds = secondsSince(start);
        if (!saved.ok) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(saved.message));
            return 1;
        }
        std::printf("seconds=%.6f peak_kb=%ld before_kb=%ld bytes=%lld rows=%d\n", seconds, peakKb(), before,
                    QFileInfo(doc.filePath).size(), doc.recipientList.rowCount());
        return 0;
    }
    if (command == u"load" && args.size() == 3) {
        const int expected = args[2].toInt();
        MailDocument doc;
        doc.filePath = QFileInfo(args[1]).absoluteFilePath();
        const long before = peakKb();
        const auto start = std::chrono::steady_clock::now();
        const storage::LoadResult loaded = storage::loadDocument(doc);
        const double seconds = secondsSince(start);
        // A load that read nothing would look very fast.
        if (!loaded.ok || loaded.cancelled || doc.recipientList.rowCount() != expected) {
            std::fprintf(stderr, "load failed: %s (%d rows of %d)\n", qPrintable(loaded.message),
                         doc.recipientList.rowCount(), expected);
            return 1;
        }
        std::printf("seconds=%.6f peak_kb=%ld before_kb=%ld bytes=%lld rows=%d\n", seconds, peakKb(), before,
                    QFileInfo(doc.filePath).size(), doc.recipientList.rowCount());
        return 0;
    }
    return usage();
}
