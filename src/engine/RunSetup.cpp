#include "RunSetup.h"

#include "ConnectionLog.h"
#include "compose/InternetCharsets.h"
#include "compose/PlainTextLayout.h"
#include "platform/Text.h"
#include "platform/UserInteraction.h"
#include "recipients/AddressCleaning.h"
#include "storage/Controls.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

namespace engine {

using namespace recipients;

namespace {
// Entry values go into header lines, so none may hold a line end (the
// list's setters already blank control characters; this is the backstop).
QString field(const QString& value)
{
    return text::BlankControls(value);
}
} // namespace

personalise::DeliveryEntry makeDeliveryEntry(const MailDocument& doc, int row)
{
    const RecipientList& list = doc.recipientList;
    personalise::DeliveryEntry entry{field(list.cell(row, kFirstName)), field(list.cell(row, kAddress)), row,
                                     field(list.cell(row, kLastName)), field(list.cell(row, kCompany)), {}};
    for (int c = kOptFirst; c <= kOptLast; ++c)
        entry.optional[size_t(c - kOptFirst + 1)] = field(list.cell(row, c));
    return entry;
}

namespace {
// A checked recipient not sent yet: one the user means the run to reach.
bool isMeant(const RecipientList& list, int row)
{
    return !list.isDetailRow(row) && list.isChecked(row) && list.rowStatus(row) != RowStatus::Sent;
}

bool hasAddress(QStringView address)
{
    return !address.isEmpty() && address.contains(u'@');
}
} // namespace

bool IsEligible(const MailDocument& doc, int row)
{
    const RecipientList& list = doc.recipientList;
    return isMeant(list, row) && hasAddress(list.cellText(row, kAddress));
}

namespace {
// Longer subjects and sender names only cost memory and time in every
// message; no reader wants them.
constexpr qsizetype kMaxHeaderText = 2000;

// "host" or "host:port" as the connections read it: a host without blanks,
// control characters or further colons, and a port of 1 to 65535 in digits.
bool isServerAddress(const QString& hostText)
{
    const QString trimmed = text::Trim(hostText);
    const qsizetype colon = trimmed.indexOf(u':');
    const QString host = text::Trim(trimmed.left(colon));
    if (host.isEmpty())
        return false;
    for (const QChar c : host)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'@' || c == u'/')
            return false;
    if (colon < 0)
        return true;
    const QString port = trimmed.mid(colon + 1);
    if (port.isEmpty() || port.size() > 5)
        return false;
    for (const QChar c : port)
        if (c < u'0' || c > u'9')
            return false;
    const int number = port.toInt();
    return number >= 1 && number <= 65535;
}

// A row that would be dealt out: eligible, with an address the server may see.
// A checked, unsent row without a usable address is left out too, but
// counted: the user meant to reach it.
enum class RowUse { Skip, Deliver, InvalidAddress, Unaddressed };

RowUse useOf(const MailDocument& doc, int row)
{
    const RecipientList& list = doc.recipientList;
    if (!isMeant(list, row))
        return RowUse::Skip;
    const QString address = list.cell(row, kAddress);
    if (!hasAddress(address))
        return RowUse::Unaddressed;
    return isSendableAddress(address) ? RowUse::Deliver : RowUse::InvalidAddress;
}
} // namespace

QString SenderAddress(const MailDocument& doc)
{
    return AceAddress(text::Trim(doc.senderAddress));
}

int ConnectionCount(const MailDocument& doc)
{
    return qMax(1, controls::ItemText(controls::connectionChoices(), doc.connections).toInt());
}

RunMode RunModeOf(const MailDocument& doc)
{
    return doc.testMode ? TestRun : NormalRun;
}

RecipientCollections prepareRecipientCollections(MailDocument& doc, const Preferences& prefs, int mode, int maxConnections)
{
    RecipientCollections out;
    out.entriesByConnection.assign(size_t(maxConnections) + 1, personalise::DeliveryEntries());
    RecipientList& list = doc.recipientList;

    std::vector<int> deliverable;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isDetailRow(row))
            continue;
        const RowStatus status = list.rowStatus(row);
        if (status == RowStatus::Locked)
            list.setCell(row, kStatus, QString());
        // Only a run that is to mail the list again tries the failed rows
        // again; a test run mails the sender and leaves every mark as it was.
        else if (mode == NormalRun && status == RowStatus::Failed)
            list.setStatus(row, QString(), RowPicture::IconRecipient);
        if (mode == TestRun || mode == ReportRun)
            continue;
        switch (useOf(doc, row)) {
        case RowUse::Deliver: deliverable.push_back(row); break;
        case RowUse::InvalidAddress: out.invalidAddressRows.push_back(row); break;
        case RowUse::Unaddressed: ++out.unaddressedRows; break;
        case RowUse::Skip: break;
        }
    }
    const int eligible = int(deliverable.size());

    const int connections = qMin(ConnectionCount(doc), maxConnections);
    const int per = eligible / connections;
    const int extra = eligible % connections > 0 ? 1 : 0;

    if (mode == TestRun || mode == ReportRun) {
        const QString other = prefs.deliveryReportToOther;
        personalise::DeliveryEntry entry;
        if (prefs.deliveryReportToSender == 1 || !isSendableAddress(other)) {
            entry.firstName = field(doc.senderName);
            entry.address = field(text::Trim(doc.senderAddress));
            // The test message shows each optional tag's own name.
            for (int i = 1; i <= 20; ++i)
                entry.optional[size_t(i)] = field(doc.optionalTagNames[size_t(i)]);
        } else {
            entry.firstName = QStringLiteral("Postmaster");
            entry.address = field(other);
        }
        out.entriesByConnection[1] << entry;
        out.totalEntries = 1;
        return out;
    }

    int conn = 1;
    int threshold = per;
    int k = 0;
    for (const int row : deliverable) {
        out.entriesByConnection[size_t(conn)] << makeDeliveryEntry(doc, row);
        ++k;
        if (k == threshold && conn < connections) {
            ++conn;
            threshold += per + extra;
        }
    }
    out.totalEntries = k;
    return out;
}

bool checkMessageBody(const QString& text)
{
    for (const QString& line : text::ToCR(text).split(u'\r'))
        if (line.size() >= 73)
            return false;
    return true;
}

namespace {
// Which characters of the document's own texts its set cannot hold: the
// messages that carry them go in UTF-8, which the user may want to know
// before the run rather than from every recipient's log line.
void logCharactersOutsideSet(const MailDocument& doc, ConnectionLog& log)
{
    compose::MailCharset cs;
    compose::SetEncoding(cs, doc.characterSet);
    const QString body = doc.mailFormat == MailFormat::WebPage ? QString() : doc.body; // a web page names its own set
    const QString found = compose::CharactersOutside(cs, doc.subject + u'\r' + body + u'\r' + doc.signature);
    if (found.isEmpty())
        return;
    log.Log_Connection(QStringLiteral(" ~ Status: Characters outside %1 in subject, body or signature: %2 "
                                      "(those messages are written in UTF-8)\r")
                           .arg(cs.Prefs_CharSet, found),
                       0);
}
} // namespace

bool checkDocument(MailDocument& doc, const Preferences& prefs, int totalRecipients, ConnectionLog& log)
{
    doc.markedControls.clear();
    const QString start = compose::HTML_GetStartTagFromCode(doc.body);
    const bool hasHtml = text::Contains(doc.body, start);
    const MailFormat format = doc.mailFormat;

    const auto fail = [&](const QString& message, int tab, QStringList focus, bool mark) {
        doc.showStatusMessage(message, StatusKind::Error);
        log.Log_Connection(QStringLiteral("*** ERROR ") + message + u'\r', 0);
        doc.currentTab = tab;
        doc.focusedControl = focus.value(0);
        if (mark)
            doc.markedControls = focus;
        return false;
    };

    // A styled body's HTML part comes from the styled-text converter, which
    // is not built yet: every recipient would get an empty HTML part.
    if (format == MailFormat::StyledText)
        return fail(QStringLiteral("Formatierter Text wird noch nicht unterstützt. Bitte wählen Sie ein anderes Format."),
                    0, {QStringLiteral("PopupFormat")}, false);
    // Attachments are not written yet: the message would go out without them.
    if (!doc.attachments.empty())
        return fail(QStringLiteral("Anhänge werden noch nicht unterstützt. Bitte entfernen Sie die Anhänge oder "
                                   "schalten Sie sie aus."),
                    0, {QStringLiteral("ListAttachments")}, false);
    if ((format == MailFormat::PlainText || format == MailFormat::StyledText) && hasHtml)
        return fail(QStringLiteral("Fehler - HTML-Code ist vorhanden, aber die HTML-option ist nicht gesetzt."), 0,
                    {QStringLiteral("ED_Body")}, false);
    if ((format == MailFormat::TextAndHtml || format == MailFormat::HtmlOnly) && !hasHtml)
        return fail(QStringLiteral("Fehler - Kein HTML-Code im E-Mail vorhanden."), 0, {QStringLiteral("ED_Body")},
                    false);
    if (totalRecipients == 0)
        return fail(QStringLiteral("Fehler - Keine Empfänger Einträge!"), 1, {QStringLiteral("LB_AddrList")}, false);
    if (text::Trim(doc.subject).isEmpty())
        return fail(QStringLiteral("Fehler - Kein Betreff angegeben!"), 0, {QStringLiteral("ED_Subject")}, true);
    if (doc.subject.size() > kMaxHeaderText)
        return fail(QStringLiteral("Fehler - Der Betreff ist länger als 2.000 Zeichen!"), 0,
                    {QStringLiteral("ED_Subject")}, true);
    if (doc.senderName.size() > kMaxHeaderText)
        return fail(QStringLiteral("Fehler - Der Absendername ist länger als 2.000 Zeichen!"), 2,
                    {QStringLiteral("Ed_Name")}, true);
    const QString from = text::Trim(doc.senderAddress);
    if (from.isEmpty())
        return fail(QStringLiteral("Fehler - Kein \"Von\" Eintrag!"), 2, {QStringLiteral("ED_From")}, true);
    // The sender goes into MAIL FROM and the headers as it stands: an
    // address from a file never passed the entry field's key filter.
    if (!isSendableAddress(from))
        return fail(QStringLiteral("Fehler - Die Absenderadresse \"%1\" ist ungültig!").arg(text::BlankControls(from)), 2,
                    {QStringLiteral("ED_From")}, true);
    const QString replyTo = text::Trim(doc.replyTo);
    if (!replyTo.isEmpty() && !isSendableAddress(replyTo))
        return fail(QStringLiteral("Fehler - Die Antwortadresse \"%1\" ist ungültig!").arg(text::BlankControls(replyTo)),
                    2, {QStringLiteral("ED_ReplyTo")}, true);
    if (text::Trim(doc.smtpHost).isEmpty())
        return fail(QStringLiteral("Fehler - Kein SMTP Host vorhanden!"), 2, {QStringLiteral("ED_SMTPHostAdress")},
                    true);
    // A port the connection cannot use would only wait for its time-out.
    if (!isServerAddress(doc.smtpHost))
        return fail(QStringLiteral("Fehler - Der SMTP Host \"%1\" ist ungültig! Erwartet wird Host oder Host:Port "
                                   "(Port 1 bis 65535).")
                        .arg(text::BlankControls(doc.smtpHost)),
                    2, {QStringLiteral("ED_SMTPHostAdress")}, true);
    const bool noPassword = text::Trim(doc.password()).isEmpty();
    const bool noAccount = text::Trim(doc.userName).isEmpty();
    const bool noPopHost = text::Trim(doc.popHost).isEmpty();
    if ((doc.authentication == Authentication::PopBeforeSmtp && (noPopHost || noPassword || noAccount))
        || (doc.authentication == Authentication::SmtpAuth && (noPassword || noAccount))) {
        QStringList empty;
        if (noPassword)
            empty << QStringLiteral("ED_POPPassword");
        if (noAccount)
            empty << QStringLiteral("ED_POPAccountID");
        if (noPopHost && doc.authentication == Authentication::PopBeforeSmtp)
            empty << QStringLiteral("ED_POPHostAddress");
        return fail(QStringLiteral("Fehler - Keine POP Host-Addresse oder Paßwort angegeben!"), 2, empty, true);
    }
    const bool popBeforeSmtp = logsInThroughPop(doc.authentication);
    if (popBeforeSmtp && !noPopHost && !isServerAddress(doc.popHost))
        return fail(QStringLiteral("Fehler - Der POP3 Host \"%1\" ist ungültig! Erwartet wird Host oder Host:Port "
                                   "(Port 1 bis 65535).")
                        .arg(text::BlankControls(doc.popHost)),
                    2, {QStringLiteral("ED_POPHostAddress")}, true);

    logCharactersOutsideSet(doc, log);

    UserInteraction& ui = UserInteraction::current();
    if (ui.commandKeyDown() || prefs.isAEVDriven)
        return true;
    const qsizetype startAt = doc.body.indexOf(start, 0, Qt::CaseInsensitive);
    const QString plainPart = startAt < 0 ? doc.body : doc.body.left(startAt);
    if ((format != MailFormat::StyledText && !checkMessageBody(plainPart)) || !checkMessageBody(doc.signature)) {
        Alert alert;
        alert.objectName = QStringLiteral("Dlg_AlertBadBody");
        alert.text = QStringLiteral("Der E-Mail-Text oder die Signatur enthält Zeilen mit mehr als 72 Zeichen.\r\r"
                                    "Umbrechen Sie den Text neu!");
        alert.buttons = {QStringLiteral("Abbrechen"), QStringLiteral("Trotzdem senden")};
        alert.beeps = true;
        return ui.ask(alert) == 1; // SendAnyway
    }
    return true;
}

void LogSkippedCustomHeaders(const Preferences& prefs, ConnectionLog& log)
{
    for (const auto& row : prefs.CustomHeader) {
        const QString name = text::Trim(row.first);
        QString reason;
        switch (compose::CheckHeaderName(name)) {
        case compose::HeaderNameFault::TooLong:
            reason = QStringLiteral("Name länger als %1 Zeichen").arg(compose::kMaxHeaderName);
            break;
        case compose::HeaderNameFault::NotPrintable: reason = QStringLiteral("ungültiger Name"); break;
        case compose::HeaderNameFault::Empty:
        case compose::HeaderNameFault::None: continue;
        }
        QString shown = text::BlankControls(name.left(compose::kMaxHeaderName));
        if (name.size() > compose::kMaxHeaderName)
            shown += QStringLiteral("...");
        log.Log_Connection(QStringLiteral(" ~ Status: Kopfzeile übersprungen, ") + reason + QStringLiteral(": ") + shown + u'\r', 0);
    }
}

RunSettings makeRunSettings(const MailDocument& doc)
{
    RunSettings s;
    s.userName = doc.userName;
    s.password = doc.password();
    s.senderAddress = SenderAddress(doc);
    s.senderName = doc.senderName;
    s.authentication = doc.authentication;
    s.personalised = doc.personalised;
    s.groupPauseMs = controls::IntervalMs(doc.groupPauseItem);
    s.groupSize = controls::GroupSize(doc.groupSizeItem);
    s.testMode = doc.testMode;
    s.smtpAuthMechanism = doc.smtpAuthMechanism;
    s.popHost = doc.popHost;
    s.popTls = doc.popTls;
    return s;
}

} // namespace engine
