// The delivery report's text: every line of one report, then the lines that
// change with the run's figures and settings.
#include "TestSupport.h"
#include "engine/DeliveryReport.h"
#include "storage/Controls.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace recipients;

namespace {
// Every case measures the run from this fixed start; the end is set 50 seconds later.
const QDateTime kStart(QDate(2026, 3, 15), QTime(9, 45, 7));

// A document, preferences and figures for one run that sent 100 mails in 50 seconds; each case
// changes one part of this and reads one line of the report.
struct Fixture {
    MailDocument doc;
    Preferences prefs;
    RunFigures run;
    Fixture()
    {
        doc.smtpHost = QStringLiteral("mail.example.org:2525");
        doc.subject = QStringLiteral("Neuigkeiten im März");
        doc.connections = 3; // "5"
        // Three recipient rows give the "/3" in "[100/3]", while the 100 comes from run.total.
        for (int i = 0; i < 3; ++i)
            doc.recipientList.appendRecipient();
        prefs.deliveryNumber = 1234;
        prefs.appVersion = QStringLiteral("1.0.0");
        // SystemVersion 1048 is shown as 10.4.8 and ComputerSpeed 1250 as 1.25Ghz; the
        // slow-machine case shows 1200 as 12.0.0 and 800 as 800Mhz.
        prefs.SystemVersion = 1048;
        prefs.ComputerSpeed = 1250;
        run.sent = 100;
        run.total = 100;
        run.connectionStreams = 5;
        run.start = kStart;
        run.end = kStart.addSecs(50);
        // 1024 is shown as "1,024 Bytes"; 1025 switches to "1.00 KB".
        run.bodyLength = 1024;
    }
    // The report is rebuilt on each call, so a case's changes take effect.
    QString body() const { return ComposeDeliveryReport(doc, prefs, run).Report_Body; }
    // The value of the line labelled `label` (without its CR LF).
    QString value(const QString& label) const
    {
        const QString text = body();
        // Labels are padded to 19 columns on the left, so "Rate" gets 15 spaces; the padded key
        // "Adresse" therefore matches the POP line and never "SMTP Server Adresse".
        const QString key = QString(19 - label.size(), u' ') + label + QStringLiteral(": ");
        const qsizetype at = text.indexOf(key);
        // The marker lets tests check that a line is absent.
        if (at < 0)
            return QStringLiteral("<missing>");
        const qsizetype from = at + key.size();
        // The value runs up to the next CR LF.
        return text.mid(from, text.indexOf(QStringLiteral("\r\n"), from) - from);
    }
};
} // namespace

TEST(DeliveryReport, WholeTextOfOneRun)
{
    Fixture f;
    // The report opens and closes with a rule of 71 dashes.
    const QString rule(71, u'-');
    const QString expected = rule + "\r\n"
        "Brevora Mailer Sendebericht [#1,234] - 15 Mar 2026\r\n"
        + rule + "\r\n\r\n"
        "     Mailer-Version: 1.0.0\r\n"
        " Rechner\u00A0OS/Geschw.: 10.4.8/1.25Ghz\r\n\r\n"
        "SMTP Server Adresse: mail.example.org [Port: 2525] SSL Off\r\n"
        "  Authentifizierung: Keine\r\n"
        "       Verbindungen: 5 [5 verwendet]\r\n"
        "       Versandmodus: Einzeln (Feldwerte einsetzen AN)\r\n"
        "        Gruppierung: Alle auf einmal\r\n"
        "          Intervall: " + controls::ItemText(controls::groupPauseItem(), 0) + "\r\n\r\n"
        " Versand Startdatum: 15 Mar 2026 um 09:45:07 UTC\r\n"
        "           Enddatum: 15 Mar 2026 um 09:45:57 UTC\r\n"
        "        Gesamtdauer: 50 Sekunden - Wiederholungen: 0/10\r\n"
        "               Rate: 2.02 Empfänger/Sekunde\r\n\r\n"
        "       An insgesamt: 100 Empfänger [100/3]\r\n"
        "           Gesendet: 100\r\n"
        "         Fehlerhaft:  (Server-Rücksendungen nicht eingeschlossen!)\r\n"
        "\r\n"
        "            Betreff: Neuigkeiten im März\r\n"
        "     Mail Priorität: Normal\r\n"
        "   Empfangsbestätig: Nein\r\n"
        "        Mail-Format: Reiner Text [ISO-8859-1]\r\n"
        "         Mail-Größe: 1,024 Bytes (ohne Anhänge)\r\n"
        "            Anhänge: keine\r\n"
        "\r\n" + rule + "\r\n";
    // Compared as std::string so that a failure prints both texts in full.
    EXPECT_EQ(f.body().toStdString(), expected.toStdString());
    // The status joins the run's figures; with sent and total at 100 it reads "100/0/100".
    EXPECT_EQ(ComposeDeliveryReport(f.doc, f.prefs, f.run).DeliveryStatus, QStringLiteral("100/0/100"));
}

TEST(DeliveryReport, LinesFollowTheRunAndTheSettings)
{
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
        QString label;
        QString value;
    };
    // Each case changes one thing, for example 3725 seconds prints as 1 hour, 2 minutes and 5
    // seconds. A whole 3600 seconds leaves the minutes and seconds parts empty. With 90 of 100
    // sent and 3 errors, 100 − 90 − 3 gives 7 unsent, while a cancelled run counts all 10 as
    // unsent.
    const Case cases[] = {
        {"hours, minutes, seconds", [](Fixture& f) { f.run.end = kStart.addSecs(3725); }, "Gesamtdauer",
         "1 Stunden, 2 Minuten, 5 Sekunden - Wiederholungen: 0/10"},
        {"whole hour", [](Fixture& f) { f.run.end = kStart.addSecs(3600); }, "Gesamtdauer",
         "1 Stunden,  - Wiederholungen: 0/10"},
        {"under a second counts one", [](Fixture& f) { f.run.end = kStart; f.run.sent = 1; }, "Rate",
         "2.00 Empfänger/Sekunde"},
        {"after a fatal reply", [](Fixture& f) { f.run.sendRetries = 1000; }, "Gesamtdauer",
         "50 Sekunden - Wiederholungen: 1000/10"},
        {"cancelled", [](Fixture& f) { f.run.cancelled = true; }, "Gesamtdauer",
         "50 Sekunden (Durch den Benutzer abgebrochen)"},
        {"rate without mailed report", [](Fixture& f) { f.prefs.mailDeliveryReport = 0; }, "Rate",
         "2.00 Empfänger/Sekunde"},
        {"drops", [](Fixture& f) { f.run.connectionDrops = 2; }, "Verbindungen", "5 [5 verwendet | 2 abgewiesen]"},
        {"standard port with SSL", [](Fixture& f) { f.doc.smtpHost = "smtp.example.org"; f.doc.smtpTls = TlsChoice::TlsV1; },
         "SMTP Server Adresse", "smtp.example.org [Port: Standard] TLS v1"},
        {"STARTTLS on a plain choice", [](Fixture& f) { f.run.smtpTls = {"TLS 1.3", true}; },
         "SMTP Server Adresse", "mail.example.org [Port: 2525] STARTTLS (TLS 1.3)"},
        {"negotiated above the choice", [](Fixture& f) { f.doc.smtpTls = TlsChoice::TlsV1; f.run.smtpTls = {"TLS 1.3", false}; },
         "SMTP Server Adresse", "mail.example.org [Port: 2525] TLS 1.3"},
        {"POP line keeps its choice", [](Fixture& f) { f.doc.authentication = Authentication::PopBeforeSmtp; f.doc.popHost = "pop.example.org:995";
                                                        // The POP line shows the popTls choice even when the
                                                        // run negotiated STARTTLS on SMTP; a true second
                                                        // member of smtpTls prints "STARTTLS (protocol)",
                                                        // and a false one prints only the protocol.
                                                        f.doc.popTls = TlsChoice::TlsV1; f.run.smtpTls = {"TLS 1.2", true}; },
         "Adresse", "pop.example.org [Port: 995] TLS v1"},
        {"ESMTP and host name", [](Fixture& f) { f.doc.authentication = Authentication::SmtpAuth; f.doc.smtpAuthMechanism = SmtpAuthMechanism::CramMd5; f.prefs.hostName = "pc.local"; },
         "Authentifizierung", "ESMTP (MD5 Challenge-Response) | pc.local"},
        {"POP host", [](Fixture& f) { f.doc.authentication = Authentication::PopBeforeSmtp; f.doc.popHost = "pop.example.org:110"; }, "Adresse",
         "pop.example.org [Port: 110] SSL Off"},
        {"test run", [](Fixture& f) { f.doc.testMode = true; }, "An insgesamt", "Test-Mail"},
        {"unsent by the server", [](Fixture& f) { f.run.sent = 90; f.run.errors = 3; }, "Jedoch",
         "7 nicht gesendet\u00A0[Verbindung durch den Server abgebrochen]"},
        {"unsent by the user", [](Fixture& f) { f.run.sent = 90; f.run.cancelled = true; }, "Jedoch",
         "10 nicht gesendet\u00A0[Verbindung durch den Benutzer abgebrochen]"},
        {"body in KB", [](Fixture& f) { f.run.bodyLength = 1025; }, "Mail-Größe", "1.00 KB (ohne Anhänge)"},
        {"attachments of 1024 bytes", [](Fixture& f) { f.doc.attachments.push_back({}); f.run.attachmentBytes = 1024; },
         "Anhänge", "1 (1.0 KB)"},
        {"attachment encoding", [](Fixture& f) { f.doc.attachments.push_back({}); }, "Kodierung", "Base64"},
        {"slow machine", [](Fixture& f) { f.prefs.ComputerSpeed = 800; f.prefs.SystemVersion = 1200; },
         "Rechner\u00A0OS/Geschw.", "12.0.0/800Mhz"},
    };
    for (const Case& c : cases) {
        // A new Fixture for each case keeps one case's change out of the next.
        Fixture f;
        c.change(f);
        EXPECT_EQ(f.value(c.label).toStdString(), c.value.toStdString()) << c.what;
    }
    Fixture plain;
    // With every mail sent there is no "Jedoch" line, and with no attachments there is no
    // "Kodierung" line.
    EXPECT_EQ(plain.value(QStringLiteral("Jedoch")), QStringLiteral("<missing>"));
    EXPECT_EQ(plain.value(QStringLiteral("Kodierung")), QStringLiteral("<missing>"));
}

TEST(DeliveryReport, DetailedListsSentAndFailedRecipients)
{
    MailDocument doc;
    auto& list = doc.recipientList;
    for (const char* address : {"eva@example.org", "jo@example.org", "max@example.org", "ida@example.org"})
        list.setCell(list.appendRecipient(), kAddress, QString::fromLatin1(address));
    list.setStatus(0, kStatusSent, RowPicture::IconSent);
    // The status is matched without regard to letter case; ida has no status, so she appears in
    // neither list.
    list.setStatus(1, QStringLiteral("SENT"), RowPicture::IconSent); // letter case ignored
    list.setStatus(2, kStatusFailed, RowPicture::IconStop);
    const QString rule(71, u'-');
    EXPECT_EQ(DetailedReport(doc).toStdString(),
              ("Detailed Report\r\n" + rule + "\r\nMessage was properly delivered to following recipients:\r\n"
               "     Sent OK: eva@example.org\r\n     Sent OK: jo@example.org\r\n\r\n              2 mail(s) sent.\r\n"
               "\r\nFollowing recipients was not delivered due to some SMTP error:\r\n"
               "  SMTP Error: max@example.org\r\n\r\n              1 error(s) detected.\r\n")
                  .toStdString());
    MailDocument empty;
    // A document with no recipients gets a placeholder line in each section.
    const QString none = DetailedReport(empty);
    EXPECT_TRUE(none.contains(QStringLiteral("     > No mail sent\r\n")));
    EXPECT_TRUE(none.contains(QStringLiteral("     > No error detected\r\n")));
}
