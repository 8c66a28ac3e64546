#pragma once
// A filled-in document for the window tests and the screenshots: a German
// newsletter with recipients in every status, an account and a short log.
#include "storage/MailDocument.h"

#include <QString>

inline void FillSampleDocument(MailDocument& doc, quint16 smtpPort = 25)
{
    using namespace recipients;
    doc.ED_Subject = QStringLiteral("Frühjahrsrundbrief der Gärtnerei Lindenhof");
    doc.ED_Body = QStringLiteral(
        "Liebe(r) [Vorname] [Nachname],\r\r"
        "der Frühling ist da, und mit ihm unsere neuen Stauden, Kräuter und\r"
        "Obstgehölze. Vom 4. bis 6. April laden wir Sie herzlich zu unseren\r"
        "Gartentagen ein.\r\r"
        "Als Stammkunde erhalten Sie an allen drei Tagen 10 % auf das ganze\r"
        "Sortiment.\r\r"
        "Mit grünen Grüßen\r"
        "Ihr Team vom Lindenhof");
    doc.ED_Signature = QStringLiteral("Gärtnerei Lindenhof · Am Anger 3 · 79100 Freiburg\rwww.lindenhof.example");
    doc.Ed_Name = QStringLiteral("Gärtnerei Lindenhof");
    doc.ED_From = QStringLiteral("post@lindenhof.example");
    doc.ED_ReplyTo = QStringLiteral("antwort@lindenhof.example");
    doc.smtpHost = QStringLiteral("127.0.0.1:%1").arg(smtpPort);
    doc.ED_AccountID = QStringLiteral("lindenhof");
    doc.connections = 1;
    doc.Tag_Opt[1] = QStringLiteral("Kundennummer");
    doc.Tag_Opt[2] = QStringLiteral("Ort");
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
        const int row = doc.LB_AddrList.appendRecipient();
        doc.LB_AddrList.setCell(row, kFirstName, QString::fromUtf8(p[0]));
        doc.LB_AddrList.setCell(row, kLastName, QString::fromUtf8(p[1]));
        doc.LB_AddrList.setCell(row, kAddress, QString::fromUtf8(p[2]));
        doc.LB_AddrList.setCell(row, kOptFirst, QStringLiteral("K-%1").arg(1040 + 7 * n));
        doc.LB_AddrList.setCell(row, kOptFirst + 1, QString::fromUtf8(p[3]));
        if (n < 5)
            doc.LB_AddrList.setStatus(row, kStatusSent, RowPicture::IconSent);
        else if (n == 5)
            doc.LB_AddrList.setStatus(row, kStatusFailed, RowPicture::IconStop);
        if (n == 8)
            doc.LB_AddrList.setChecked(row, false);
        ++n;
    }
}
