#pragma once
// Documents and settings shared by the whole-run tests.
#include "recipients/RecipientList.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

/// Settings for runs whose scripted server expects no delivery-report message.
inline Preferences withoutReport()
{
    Preferences prefs;
    prefs.Prefs_DeliveryReport = 0;
    return prefs;
}

/// A document that passes the document check, for the server on `port`, with
/// one connection and `recipients` rows r0@example.org, r1@example.org, ...
inline void fillSendableDocument(MailDocument& doc, quint16 port, int recipients)
{
    doc.ED_SMTPHostAdress = QStringLiteral("127.0.0.1:%1").arg(port);
    doc.ED_From = QStringLiteral("anna@example.org");
    doc.Ed_Name = QStringLiteral("Anna");
    doc.ED_Subject = QStringLiteral("Rundbrief");
    doc.ED_Body = QStringLiteral("Hallo");
    doc.Popup_Connections = 0; // "1"
    for (int i = 0; i < recipients; ++i)
        doc.LB_AddrList.setCell(doc.LB_AddrList.appendRecipient(), recipients::kAddress,
                                QStringLiteral("r%1@example.org").arg(i));
}
