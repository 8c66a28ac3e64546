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
        compose::SetEncoding(cs, doc.Prefs_CharEncoding);
        const auto E = [&](const QString& value) {
            return compose::IsoQuotedPrintableEncode(cs, text::BlankControls(value));
        };

        // The one recipient just named: first name, address, row, surname, ...
        const int index = m_socket.nextEntry - 2;
        const QString entry = index >= 0 && index < m_socket.entries.size() ? m_socket.entries.at(index) : QString();
        const auto field = [&](int n) { return text::NthField(entry, QStringLiteral("\t"), n); };
        const QByteArray name = (E(QString(field(1)).replace(u',', u' ')) + ' ' + E(QString(field(4)).replace(u',', u' '))).trimmed();

        const QString subject = QStringLiteral("[Brevora Mailer Sendebericht #")
            + text::FormatPattern(double(prefs.Prefs_DeliveryNumber), QStringLiteral("###,###,###,###")) + QStringLiteral("] ")
            + doc.ED_Subject;
        message += "Message-Id: " + m_socket.newMessageId().toUtf8() + kCrlf;
        message += "Date: " + compose::Date_EncodeInternetDate(Environment::current().now()) + kCrlf;
        message += "To: " + name + " <" + text::BlankControls(field(2)).toUtf8() + '>' + kCrlf;
        message += "From: " + compose::ConvertString(cs, QStringLiteral("Brevora Mailer")).bytes() + " <"
            + text::BlankControls(doc.ED_From).toUtf8() + '>' + kCrlf;
        message += "Subject: " + compose::EncodeHeaderValue(cs, text::BlankControls(subject), 9) + kCrlf;
        message += "X-Mailer: " + text::BlankControls(prefs.Prefs_MailerVersion).toUtf8() + kCrlf;
        message += "Mime-version: 1.0" + kCrlf;
        message += "Content-type: text/plain; charset=\"" + cs.Prefs_CharSet.toLatin1() + '"' + kCrlf;
        message += "Content-transfer-encoding: quoted-printable" + kCrlf;
        message += kCrlf;
        // The detailed part is encoded with the rest: addresses may hold "="
        // or letters beyond ASCII, which the declared encoding must carry.
        QString body = m_document.Report_Body;
        if (!doc.CK_TestMode && prefs.Prefs_DeliveryReportType == 1)
            body += DetailedReport(doc);
        message += QuotedPrintable::QuotedPrintableEncode(compose::ConvertString(cs, body));
        message += kCrlf;
    });
    return message;
}

void ReportMessageWriter::lastChunkWritten()
{
    m_document.setReportStage(2);
}

} // namespace engine
