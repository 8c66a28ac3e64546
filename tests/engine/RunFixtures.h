#pragma once
// Documents and settings shared by the whole-run tests.
#include "engine/MailSender.h"
#include "recipients/RecipientList.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

#include <QObject>
#include <functional>
#include <memory>

/// Settings for runs whose scripted server expects no delivery-report message.
inline Preferences withoutReport()
{
    Preferences prefs;
    prefs.mailDeliveryReport = 0;
    return prefs;
}

/// A document that passes the document check, for the server on `port`, with
/// one connection and `recipients` rows r0@example.org, r1@example.org, ...
inline void fillSendableDocument(MailDocument& doc, quint16 port, int recipients)
{
    doc.smtpHost = QStringLiteral("127.0.0.1:%1").arg(port);
    doc.senderAddress = QStringLiteral("anna@example.org");
    doc.senderName = QStringLiteral("Anna");
    doc.subject = QStringLiteral("Rundbrief");
    doc.body = QStringLiteral("Hallo");
    doc.connections = 0; // "1"
    for (int i = 0; i < recipients; ++i)
        doc.recipientList.setCell(doc.recipientList.appendRecipient(), recipients::kAddress,
                                QStringLiteral("r%1@example.org").arg(i));
}

/// POP3 before SMTP, with the account the scripted POP3 servers expect.
inline void usePopLogIn(MailDocument& doc, quint16 port)
{
    doc.authentication = Authentication::PopBeforeSmtp;
    doc.popHost = QStringLiteral("127.0.0.1:%1").arg(port);
    doc.userName = QStringLiteral("tim");
    doc.setPassword(QStringLiteral("secret"), false);
}

/// A document with its settings and sender that counts how often its run
/// ended. Fields set on `doc` before prepare() or start() stay unless
/// fillSendableDocument() writes them.
struct DocumentRun {
    MailDocument doc;
    Preferences prefs;
    std::unique_ptr<engine::MailSender> sender;
    int ended = 0;
    /// Sees each unsent-recipients question as it opens.
    std::function<void(engine::ResumeQuestion*)> prepareQuestion;

    /// Fills the document for the server on `port` and makes its sender,
    /// which does not start yet.
    void prepare(quint16 port, int recipients)
    {
        fillSendableDocument(doc, port, recipients);
        sender = std::make_unique<engine::MailSender>(doc, prefs);
        QObject::connect(sender.get(), &engine::MailSender::runEnded, [this] { ++ended; });
        QObject::connect(sender.get(), &engine::MailSender::unsentQuestionOpened,
                         [this](engine::ResumeQuestion* q) {
                             if (prepareQuestion)
                                 prepareQuestion(q);
                         });
    }
    /// prepare(), then a run in `mode` that checks the document first.
    void start(quint16 port, int recipients, int mode = engine::NormalRun)
    {
        prepare(port, recipients);
        sender->send(mode, true);
    }
};
