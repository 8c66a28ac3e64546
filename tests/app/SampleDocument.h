#pragma once
// A filled-in document for the window tests and the screenshots: a German
// newsletter with recipients in every status, an account and a short log.
#include "storage/MailDocument.h"

#include <QString>

inline void FillSampleDocument(MailDocument& doc, quint16 smtpPort = 25)
{
    using namespace recipients;
    doc.subject = QStringLiteral("Frühjahrsrundbrief der Gärtnerei Lindenhof");
    // Lines end in a lone CR, as in the list files, and a double CR separates paragraphs.
    doc.body = QStringLiteral(
        "Liebe(r) [Vorname] [Nachname],\r\r"
        "der Frühling ist da, und mit ihm unsere neuen Stauden, Kräuter und\r"
        "Obstgehölze. Vom 4. bis 6. April laden wir Sie herzlich zu unseren\r"
        "Gartentagen ein.\r\r"
        "Als Stammkunde erhalten Sie an allen drei Tagen 10 % auf das ganze\r"
        "Sortiment.\r\r"
        "Mit grünen Grüßen\r"
        "Ihr Team vom Lindenhof");
    doc.signature = QStringLiteral("Gärtnerei Lindenhof · Am Anger 3 · 79100 Freiburg\rwww.lindenhof.example");
    doc.senderName = QStringLiteral("Gärtnerei Lindenhof");
    doc.senderAddress = QStringLiteral("post@lindenhof.example");
    doc.replyTo = QStringLiteral("antwort@lindenhof.example");
    // smtpPort defaults to 25; tests pass a local server's port here.
    doc.smtpHost = QStringLiteral("127.0.0.1:%1").arg(smtpPort);
    doc.accountId = QStringLiteral("lindenhof");
    doc.connections = 1;
    doc.optionalTagNames[1] = QStringLiteral("Kundennummer");
    doc.optionalTagNames[2] = QStringLiteral("Ort");
    // Each entry gives first name, last name, address and town; the town goes into the second
    // optional field.
    static const char* const people[][4] = {
        {"Anna", "Berger", "anna.berger@example.org", "Freiburg"},
        {"Bernd", "Cramer", "b.cramer@example.net", "Emmendingen"},
        {"Clara", "Dietz", "clara@dietz.example", "Kirchzarten"},
        {"Daniel", "Eckert", "daniel.eckert@example.com", "Waldkirch"},
        {"Eva", "Fischer", "eva.fischer@example.org", "Breisach"},
        {"Frank", "Gruber", "frank@gruber.example", "Staufen"},
        {"Greta", "Hoffmann", "greta.hoffmann@example.net", "Denzlingen"},
        {"Hannes", "Imhof", "h.imhof@example.com", "Gundelfingen"},
        {"Ilse", "Jäger", "ilse.jaeger@example.org", "Titisee"},
        {"Jonas", "Keller", "jonas@keller.example", "Freiburg"},
        {"Katrin", "Lorenz", "k.lorenz@example.net", "Umkirch"},
        {"Lukas", "Maier", "lukas.maier@example.com", "Merzhausen"},
    };
    int n = 0;
    for (const auto& p : people) {
        const int row = doc.recipientList.appendRecipient();
        doc.recipientList.setCell(row, kFirstName, QString::fromUtf8(p[0]));
        doc.recipientList.setCell(row, kLastName, QString::fromUtf8(p[1]));
        doc.recipientList.setCell(row, kAddress, QString::fromUtf8(p[2]));
        // Customer numbers step by 7 from K-1040: K-1040 for n = 0 up to K-1117 for n = 11.
        doc.recipientList.setCell(row, kOptFirst, QStringLiteral("K-%1").arg(1040 + 7 * n));
        doc.recipientList.setCell(row, kOptFirst + 1, QString::fromUtf8(p[3]));
        // Rows with n from 0 to 4 are sent, row 5 has failed and the rest have no status; row 8 is
        // the only unchecked one.
        if (n < 5)
            doc.recipientList.setStatus(row, kStatusSent, RowPicture::IconSent);
        else if (n == 5)
            doc.recipientList.setStatus(row, kStatusFailed, RowPicture::IconStop);
        if (n == 8)
            doc.recipientList.setChecked(row, false);
        ++n;
    }
}
