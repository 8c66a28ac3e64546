#include "ReportMessageWriter.h"

#include "compose/HeaderWords.h"
#include "compose/InternetCharsets.h"
#include "compose/MessageComposer.h"
#include "compose/QuotedPrintable.h"
#include "engine/DeliveryReport.h"
#include "engine/MailSender.h"
#include "engine/SmtpConversation.h"
#include "platform/EngineEnvironment.h"
#include "platform/FailureGuard.h"
#include "platform/Text.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

namespace engine {

namespace {
const QByteArray kCrlf = "\r\n";
} // namespace

ReportMessageWriter::ReportMessageWriter(SmtpConversation& socket, MailSender& document) : WholeMessageWriter(socket), m_document(document)
{
}

QByteArray ReportMessageWriter::composeMessage()
{
    QByteArray message;
    guarded("[Send_Report] Run (event)", [&] {
        const MailDocument& doc = m_document.Document();
        const Preferences& prefs = m_document.Prefs();
        compose::MailCharset cs;
        compose::SetEncoding(cs, doc.characterSet);

        // The one recipient just named.
        static const personalise::DeliveryEntry nobody;
        const personalise::DeliveryEntry* entry = personalise::entryAt(m_socket.entries, m_socket.nextEntry - 1);
        const personalise::DeliveryEntry& recipient = entry ? *entry : nobody;
        const QString first = QString(recipient.firstName).replace(u',', u' ');
        const QString last = QString(recipient.lastName).replace(u',', u' ');
        // One display name: two encoded words side by side would lose the
        // blank between them in readers that follow RFC 2047.
        const QByteArray to = compose::MailboxValue(cs, text::Trim(text::Trim(first) + u' ' + text::Trim(last)), recipient.address, 4);

        const QString subject = QStringLiteral("[Brevora Mailer Sendebericht #")
            + text::FormatPattern(double(prefs.deliveryNumber), QStringLiteral("###,###,###,###")) + QStringLiteral("] ")
            + doc.subject;
        message += "Message-Id: " + m_socket.newMessageId().toUtf8() + kCrlf;
        message += "Date: " + compose::Date_EncodeInternetDate(Environment::current().now()) + kCrlf;
        message += "To: " + to + kCrlf;
        message += "From: " + compose::MailboxValue(cs, QStringLiteral("Brevora Mailer"), m_socket.settings->senderAddress, 6)
            + kCrlf;
        message += "Subject: " + compose::EncodeHeaderValue(cs, text::BlankControls(subject), 9) + kCrlf;
        message += "X-Mailer: " + text::BlankControls(prefs.mailerVersion).toUtf8() + kCrlf;
        message += "Mime-version: 1.0" + kCrlf;
        // The detailed part is encoded with the rest: addresses may hold "="
        // or letters beyond ASCII, which the declared encoding must carry.
        QString body = m_document.Report_Body;
        if (!doc.testMode && prefs.deliveryReportListsAll == 1)
            body += DetailedReport(doc);
        // Report text the set cannot hold (the subject it quotes, an address
        // of the detailed part) sends the body in UTF-8 rather than with "?"
        // in its place; the header values choose their own set.
        const compose::MailCharset bodySet = compose::CharsetHolding(cs, body);
        message += "Content-type: text/plain; charset=\"" + bodySet.Prefs_CharSet.toLatin1() + '"' + kCrlf;
        message += "Content-transfer-encoding: quoted-printable" + kCrlf;
        message += kCrlf;
        message += QuotedPrintable::QuotedPrintableEncode(compose::ConvertString(bodySet, body));
        message += kCrlf;
    });
    return message;
}

void ReportMessageWriter::lastChunkWritten()
{
    m_document.setReportStage(2);
}

} // namespace engine
