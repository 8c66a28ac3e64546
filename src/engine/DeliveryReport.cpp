/*
 * Builds a run's German delivery report and an English per-recipient report. ComposeDeliveryReport
 * turns the document's settings, the preferences and the run's figures into "label: value" lines
 * between rules of 71 dashes, every line ending in CRLF. It also returns a short summary.
 * DetailedReport walks the recipient list, listing sent and failed addresses with their counts.
 * Helpers turn ports, durations, sizes, versions and speeds into text.
 */
#include "DeliveryReport.h"

#include "compose/InternetCharsets.h"
#include "platform/Text.h"
#include "platform/Formatting.h"
#include "recipients/RecipientList.h"
#include "storage/Controls.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

#include <QLocale>

namespace engine {

namespace {
const QString kCrlf = QStringLiteral("\r\n");
const QString kRule = QString(71, u'-');
const QString kWhole = QStringLiteral("###,###,###");

QString line(const QString& label, const QString& value)
{
    // Each label goes through formatting::padText with width 19 before ": " and the value.
    return formatting::padText(label, 19) + QStringLiteral(": ") + value + kCrlf;
}

QString moment(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    // The short date, then " um ", then the long time, both in the system locale.
    return locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(" um ")
        + locale.toString(when.time(), QLocale::LongFormat);
}

// "host [Port: 2525] SSL Off" from a "host:port" text and its SSL choice,
// or with the TLS the connections negotiated: "host [Port: 25] STARTTLS
// (TLS 1.3)", "host [Port: Standard] TLS 1.3".
QString serverText(const QString& hostText, TlsChoice choice, const NegotiatedTls& tls = {})
{
    // The port is the second ':' field of the host text; a value below 1 is shown as "Standard".
    const qint64 port = qint64(text::Val(text::NthField(hostText, QStringLiteral(":"), 2)));
    // Negotiated TLS wins: an upgraded connection gives "STARTTLS (protocol)", otherwise the bare
    // protocol is shown. Without negotiated TLS, a choice that does not start TLS at once reads
    // "SSL Off", and any other choice shows its item text.
    return text::NthField(hostText, QStringLiteral(":"), 1) + QStringLiteral(" [Port: ")
        + (port < 1 ? QStringLiteral("Standard") : QString::number(port)) + QStringLiteral("] ")
        + (!tls.protocol.isEmpty() ? (tls.upgraded ? QStringLiteral("STARTTLS (") + tls.protocol + u')' : tls.protocol)
           : !tlsFromStart(choice)   ? QStringLiteral("SSL Off")
                                     : controls::ItemText(controls::smtpTls(), choice));
}

QString duration(qint64 k, const RunFigures& run, int connections)
{
    // Example: k 3725 gives 1 Stunden, 2 Minuten, 5 Sekunden; a zero part is left out.
    const qint64 h = k / 3600, m = (k - 3600 * h) / 60, s = k % 60;
    QString out;
    if (h > 0)
        out += QString::number(h) + QStringLiteral(" Stunden, ");
    if (m > 0)
        out += QString::number(m) + QStringLiteral(" Minuten, ");
    if (s > 0)
        out += QString::number(s) + QStringLiteral(" Sekunden");
    // A cancelled run gets the cancel note instead of the retry count; otherwise retries are shown
    // against connections + 5, so 10 connections read "/15".
    if (run.cancelled)
        return out + QStringLiteral(" (Durch den Benutzer abgebrochen)");
    return out + QStringLiteral(" - Wiederholungen: ") + QString::number(run.sendRetries) + u'/'
        + QString::number(qint64(connections) + 5);
}

QString bodySize(qsizetype chars)
{
    // Limits are inclusive: 1024 still reads in Bytes, while 1536 gives 1536 / 1024 = 1.5 in KB
    // with two decimals.
    if (chars <= 1024)
        return text::FormatPattern(double(chars), kWhole) + QStringLiteral(" Bytes");
    if (chars <= 1048576)
        return text::FormatPattern(double(chars) / 1024, QStringLiteral("###,###,###.00")) + QStringLiteral(" KB");
    return text::FormatPattern(double(chars) / 1048576, QStringLiteral("###,###,###.00")) + QStringLiteral(" MB");
}

QString attachmentSize(qint64 bytes)
{
    // Unlike bodySize, the limits are exclusive, so 1024 bytes already read as KB, with one
    // decimal.
    if (bytes < 1024)
        return text::FormatPattern(double(bytes), QStringLiteral("###,###")) + QStringLiteral(" Bytes");
    if (bytes < 1048576)
        return text::FormatPattern(double(bytes) / 1024, QStringLiteral("###,###.0")) + QStringLiteral(" KB");
    return text::FormatPattern(double(bytes) / 1048576, QStringLiteral("###,###.0")) + QStringLiteral(" MB");
}

QString charsetName(const MailDocument& doc)
{
    // The name comes from filling a MailCharset through compose::SetEncoding and reading its
    // Prefs_CharSet.
    compose::MailCharset charset;
    compose::SetEncoding(charset, doc.characterSet);
    return charset.Prefs_CharSet;
}

int recipientRows(const recipients::RecipientList& list)
{
    int rows = 0;
    // Only rows that are not detail rows are counted.
    for (int row = 0; row < list.rowCount(); ++row)
        if (!list.isDetailRow(row))
            ++rows;
    return rows;
}
} // namespace

QString SystemVersionText(int systemVersion)
{
    // Example: 1015 becomes "10.1.5", with a dot before the last digit and then one before the
    // last three characters. 42 is padded to "042" and becomes "0.4.2"; negatives count as 0.
    QString digits = QString::number(qMax(0, systemVersion));
    while (digits.size() < 3)
        digits.prepend(u'0');
    digits.insert(digits.size() - 1, u'.');
    digits.insert(digits.size() - 3, u'.');
    return digits;
}

QString ComputerSpeedText(int mhz)
{
    // Up to 1000 is shown as Mhz; above that, the value is shown in GHz, so 2400 gives "2.4Ghz".
    if (mhz < 1001)
        return QString::number(mhz) + QStringLiteral("Mhz");
    return QString::number(double(mhz) / 1000, 'g', 12) + QStringLiteral("Ghz");
}

DeliveryReport ComposeDeliveryReport(const MailDocument& doc, const Preferences& prefs, const RunFigures& run)
{
    using namespace controls;
    const QLocale locale = QLocale::system();
    const QString conns = ItemText(connectionChoices(), doc.connections);
    // The connection count is read from the chosen item's text with text::Val.
    const int connections = int(text::Val(conns));
    // Run length in seconds, at least 1, so the rate never divides by zero and an instant run
    // counts as 1 second.
    const qint64 k = qMax<qint64>(1, run.start.secsTo(run.end));

    QString r;
    r += kRule + kCrlf;
    r += QStringLiteral("Brevora Mailer Sendebericht [#")
        + text::FormatPattern(double(prefs.deliveryNumber), QStringLiteral("###,###,###,###"))
        + QStringLiteral("] - ") + locale.toString(run.end.date(), QLocale::ShortFormat) + kCrlf;
    r += kRule + kCrlf + kCrlf;
    r += line(QStringLiteral("Mailer-Version"), prefs.appVersion);
    r += line(QStringLiteral("Rechner\u00A0OS/Geschw."),
              SystemVersionText(prefs.SystemVersion) + u'/' + ComputerSpeedText(prefs.ComputerSpeed))
        + kCrlf;
    r += line(QStringLiteral("SMTP Server Adresse"), serverText(doc.smtpHost, doc.smtpTls, run.smtpTls));
    QString auth = ItemText(authentication(), doc.authentication);
    // SMTP AUTH adds its mechanism in parentheses, and a known host name follows after " | ".
    if (doc.authentication == Authentication::SmtpAuth)
        auth += QStringLiteral(" (") + ItemText(smtpAuthMechanism(), doc.smtpAuthMechanism) + u')';
    if (!prefs.hostName.isEmpty())
        auth += QStringLiteral(" | ") + prefs.hostName;
    r += line(QStringLiteral("Authentifizierung"), auth);
    // The POP server line appears only for authentications that log in through POP.
    if (logsInThroughPop(doc.authentication))
        r += line(QStringLiteral("Adresse"), serverText(doc.popHost, doc.popTls));
    QString streams = conns + QStringLiteral(" [") + QString::number(run.connectionStreams) + QStringLiteral(" verwendet");
    // Rejected connections are mentioned only when there was at least one.
    if (run.connectionDrops >= 1)
        streams += QStringLiteral(" | ") + QString::number(run.connectionDrops) + QStringLiteral(" abgewiesen");
    r += line(QStringLiteral("Verbindungen"), streams + u']');
    r += line(QStringLiteral("Versandmodus"), doc.personalised ? QStringLiteral("Einzeln (Feldwerte einsetzen AN)")
                                                              : QStringLiteral("Gruppiert (Feldwerte einsetzen AUS)"));
    r += line(QStringLiteral("Gruppierung"), ItemText(groupSizeItem(), doc.groupSizeItem));
    r += line(QStringLiteral("Intervall"), ItemText(groupPauseItem(), doc.groupPauseItem)) + kCrlf;
    r += line(QStringLiteral("Versand Startdatum"), moment(run.start));
    r += line(QStringLiteral("Enddatum"), moment(run.end));
    r += line(QStringLiteral("Gesamtdauer"), duration(k, run, connections));
    // prefs.mailDeliveryReport is added to the sent count before dividing by k; for example, 300
    // over 120 s gives 2.5.
    r += line(QStringLiteral("Rate"),
              text::FormatPattern(double(run.sent + prefs.mailDeliveryReport) / double(k), QStringLiteral("###,###.00"))
                  + QStringLiteral(" Empfänger/Sekunde"))
        + kCrlf;
    const QString total = text::FormatPattern(run.total, kWhole);
    // Test mode prints "Test-Mail" instead of counts; otherwise the total, then the total over the
    // count of non-detail rows.
    r += line(QStringLiteral("An insgesamt"),
              doc.testMode ? QStringLiteral("Test-Mail")
                              : total + QStringLiteral(" Empfänger [") + total + u'/'
                                    + text::FormatPattern(recipientRows(doc.recipientList), kWhole) + u']');
    r += line(QStringLiteral("Gesendet"), text::FormatPattern(run.sent, kWhole));
    r += line(QStringLiteral("Fehlerhaft"), text::FormatPattern(run.errors, kWhole)
                                                + QStringLiteral(" (Server-Rücksendungen nicht eingeschlossen!)"));
    // Recipients neither sent nor failed, such as 100 - (90 + 4) = 6, are shown only when there
    // are some. The line blames the user when the run was cancelled, otherwise the server.
    const int unsent = run.total - (run.sent + run.errors);
    if (unsent >= 1)
        r += line(QStringLiteral("Jedoch"), text::FormatPattern(unsent, kWhole)
                                                + (run.cancelled ? QStringLiteral(" nicht gesendet\u00A0[Verbindung durch den Benutzer abgebrochen]")
                                                                 : QStringLiteral(" nicht gesendet\u00A0[Verbindung durch den Server abgebrochen]")));
    if (run.skipped >= 1)
        r += line(QStringLiteral("Übersprungen"),
                  text::FormatPattern(run.skipped, kWhole) + QStringLiteral(" (leere oder ungültige Adresse)"));
    r += kCrlf;
    r += line(QStringLiteral("Betreff"), doc.subject);
    r += line(QStringLiteral("Mail Priorität"), ItemText(priority(), doc.priority));
    r += line(QStringLiteral("Empfangsbestätig"), doc.returnReceipt ? QStringLiteral("Ja") : QStringLiteral("Nein"));
    r += line(QStringLiteral("Mail-Format"), ItemText(mailFormat(), doc.mailFormat) + QStringLiteral(" [")
                                                 + charsetName(doc) + u']');
    r += line(QStringLiteral("Mail-Größe"), bodySize(run.bodyLength) + QStringLiteral(" (ohne Anhänge)"));
    const int attachments = int(doc.attachments.size());
    r += line(QStringLiteral("Anhänge"), attachments == 0 ? QStringLiteral("keine")
                                                          : QString::number(attachments) + QStringLiteral(" (")
                                                                + attachmentSize(run.attachmentBytes) + u')');
    // The encoding line appears only when there are attachments.
    if (attachments > 0)
        r += line(QStringLiteral("Kodierung"), ItemText(attachmentEncoding(), doc.attachmentEncoding));
    r += kCrlf + kRule + kCrlf;

    // The second text is the summary "sent/errors/total", for example "98/2/100".
    return {r, QString::number(run.sent) + u'/' + QString::number(run.errors) + u'/' + QString::number(run.total)};
}

QString DetailedReport(const MailDocument& doc)
{
    using namespace recipients;
    const RecipientList& list = doc.recipientList;
    QString sentLines, failedLines;
    int sent = 0, failed = 0;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isDetailRow(row))
            continue;
        const RowStatus status = list.rowStatus(row);
        // Only Sent and Failed rows are listed; a row with any other status appears in neither
        // list.
        if (status == RowStatus::Sent) {
            sentLines += QStringLiteral("     Sent OK: ") + list.cell(row, kAddress) + kCrlf;
            ++sent;
        } else if (status == RowStatus::Failed) {
            failedLines += QStringLiteral("  SMTP Error: ") + list.cell(row, kAddress) + kCrlf;
            ++failed;
        }
    }
    const QString indent(14, u' ');
    QString d = QStringLiteral("Detailed Report") + kCrlf + kRule + kCrlf
        + QStringLiteral("Message was properly delivered to following recipients:") + kCrlf;
    // An empty list gets a "No mail sent" line; otherwise the addresses, a blank line and the
    // count indented by 14 spaces.
    d += sent == 0 ? QStringLiteral("     > No mail sent") + kCrlf
                   : sentLines + kCrlf + indent + text::FormatPattern(sent, kWhole) + QStringLiteral(" mail(s) sent.") + kCrlf;
    d += kCrlf + QStringLiteral("Following recipients was not delivered due to some SMTP error:") + kCrlf;
    d += failed == 0 ? QStringLiteral("     > No error detected") + kCrlf
                     : failedLines + kCrlf + indent + text::FormatPattern(failed, kWhole)
                           + QStringLiteral(" error(s) detected.") + kCrlf;
    return d;
}

} // namespace engine
