/*
 * Tests of run setup: how prepareRecipientCollections picks the rows a run may send, clears stale
 * statuses, deals the entries out to connections and builds the single test entry; how
 * checkDocument reports the first failing field with its message, tab and focused control, asks
 * about long lines and logs characters outside the character set; and how LogSkippedCustomHeaders
 * logs custom headers that are never written. Each test builds a fresh MailDocument, and a
 * ConnectionLog made on it writes into the document's logText, so the log assertions read
 * doc.logText.
 */
#include "TestSupport.h"
#include "engine/ConnectionLog.h"
#include "engine/RunSetup.h"
#include "platform/Text.h"
#include "recipients/AddressCleaning.h"
#include "storage/MailDocument.h"
#include "storage/Preferences.h"

#include <gtest/gtest.h>

using namespace recipients;
using namespace engine;

namespace {
// Builds each address from the row index that appendRecipient returns, so on an empty list row i
// holds r{i}@example.org; the later checks on row and address rely on that match.
void addRows(MailDocument& doc, int count)
{
    for (int i = 0; i < count; ++i) {
        const int row = doc.recipientList.appendRecipient();
        doc.recipientList.setCell(row, kAddress, QStringLiteral("r%1@example.org").arg(row));
    }
}

// Reads entriesByConnection from index 1 up to `connections`, so index 0 is never part of the
// result; each number is the entry count for one connection, in connection order.
QList<int> sizes(const RecipientCollections& c, int connections)
{
    QList<int> out;
    for (int i = 1; i <= connections; ++i)
        out << int(c.entriesByConnection[size_t(i)].size());
    return out;
}

// A log-in with an account and the POP3 host text.
void usePop(MailDocument& doc, Authentication scheme, const QString& host)
{
    // Fills every field a POP3-before-SMTP or APOP log-in check reads, so the only thing a case
    // varies is the scheme and the host text.
    doc.authentication = scheme;
    doc.popHost = host;
    doc.userName = QStringLiteral("tim");
    doc.setPassword(QStringLiteral("secret"), false);
}

// Sets connections to the item with the given text.
void setConnections(MailDocument& doc, int count)
{
    // The counts map to menu indexes: 1 gives 0, 5 gives 3 and 25 gives 7. A count missing from
    // the list, such as 4, makes indexOf return -1.
    const QStringList items{"1", "2", "3", "5", "10", "15", "20", "25"};
    doc.connections = int(items.indexOf(QString::number(count)));
}
} // namespace

TEST(RunSetup, EntriesAreDealtOutInListOrder)
{
    // Expected entry counts per connection. The tests expect 7 rows over 3 connections to give 2,
    // 3, 2, and 2 rows over 5 connections to stay on the first connection. With 26 rows over 25
    // connections only the first 14 connections get any entries.
    const struct { int rows; int connections; QList<int> expected; } cases[] = {
        {7, 3, {2, 3, 2}},
        {10, 5, {2, 2, 2, 2, 2}},
        {2, 5, {2, 0, 0, 0, 0}},
        {0, 2, {0, 0}},
        {26, 25, {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        MailDocument doc;
        addRows(doc, c.rows);
        setConnections(doc, c.connections);
        // The recipient count of each case must also come back unchanged as totalEntries, since
        // every row here holds a valid address.
        const RecipientCollections rc = prepareRecipientCollections(doc, Preferences(), NormalRun, 50);
        EXPECT_EQ(sizes(rc, c.connections), c.expected) << c.rows << "/" << c.connections;
        EXPECT_EQ(rc.totalEntries, c.rows);
    }
    // With 7 rows over 3 connections, connection 1 holds rows 0 and 1, so connection 2 starts at
    // row 2. That shows contiguous blocks in list order; a round-robin deal would put r1 first on
    // connection 2.
    MailDocument doc;
    addRows(doc, 7);
    setConnections(doc, 3);
    const RecipientCollections rc = prepareRecipientCollections(doc, Preferences(), NormalRun, 50);
    EXPECT_EQ(rc.entriesByConnection[2][0].address, QStringLiteral("r2@example.org"));
    EXPECT_EQ(rc.entriesByConnection[2][0].row, 2);
}

TEST(RunSetup, OnlyEligibleRowsAreCountedAndStaleStatusesCleared)
{
    MailDocument doc;
    // Each of the six rows is set up for one rule: row 0 has no usable address, row 1 is
    // unchecked, row 2 is already "Sent", rows 3 and 4 carry stale statuses, and row 5 is
    // expanded.
    addRows(doc, 6);
    RecipientList& list = doc.recipientList;
    list.setCell(0, kAddress, QStringLiteral("kein-at.example.org"));
    list.setChecked(1, false);
    list.setStatus(2, QStringLiteral("Sent"), RowPicture::IconSent);
    list.setStatus(3, QStringLiteral("*"), RowPicture::IconRecipient);
    list.setStatus(4, QStringLiteral("Failed"), RowPicture::IconStop);
    list.expand(5); // the detail row is never a recipient
    setConnections(doc, 1);

    RecipientCollections rc = prepareRecipientCollections(doc, Preferences(), NormalRun, 50);
    EXPECT_EQ(rc.totalEntries, 3); // rows 3, 4, 5
    EXPECT_EQ(rc.skippedRows(), 1) << "row 0, which has no usable address; not the unchecked row 1";
    // In a normal run both stale statuses are cleared, and the "Failed" row's stop icon is reset
    // to the plain recipient picture.
    EXPECT_EQ(list.status(3), QString());
    EXPECT_EQ(list.status(4), QString());
    EXPECT_EQ(list.picture(4), RowPicture::IconRecipient);

    // A report run clears "*" but keeps "Failed" for the report; a test run
    // mails the sender only and keeps it too.
    for (const RunMode mode : {ReportRun, TestRun}) {
        SCOPED_TRACE(int(mode));
        // The statuses are set again for each mode, so that every mode starts from the same "*"
        // and "Failed" rows.
        list.setStatus(3, QStringLiteral("*"), RowPicture::IconRecipient);
        list.setStatus(4, QStringLiteral("Failed"), RowPicture::IconStop);
        rc = prepareRecipientCollections(doc, Preferences(), mode, 50);
        EXPECT_EQ(list.status(3), QString());
        EXPECT_EQ(list.status(4), QStringLiteral("Failed"));
        EXPECT_EQ(list.picture(4), RowPicture::IconStop);
        // Each of these modes is expected to produce exactly one entry.
        EXPECT_EQ(rc.totalEntries, 1);
    }
}

TEST(RunSetup, TestEntryGoesToSenderOrReportAddress)
{
    MailDocument doc;
    doc.senderName = QStringLiteral("Anna");
    doc.senderAddress = QStringLiteral("anna@example.org");
    Preferences prefs;
    prefs.deliveryReportToSender = 0;
    prefs.deliveryReportToOther = QStringLiteral("bericht@example.org");
    // deliveryReportToSender is 0 and the other address is valid, so the test entry is sent there
    // under the name "Postmaster". Its row is -1 because it stands for no list row.
    RecipientCollections rc = prepareRecipientCollections(doc, prefs, TestRun, 50);
    // Captures rc by reference, so every call reads the collections from the latest reassignment
    // and checks again that connection 1 holds exactly one entry.
    const auto onlyEntry = [&rc]() -> const personalise::DeliveryEntry& {
        EXPECT_EQ(rc.entriesByConnection[1].size(), 1);
        return rc.entriesByConnection[1].at(0);
    };
    EXPECT_EQ(onlyEntry().firstName, QStringLiteral("Postmaster"));
    EXPECT_EQ(onlyEntry().address, QStringLiteral("bericht@example.org"));
    EXPECT_EQ(onlyEntry().row, -1);
    EXPECT_EQ(onlyEntry().optional[1], QString());

    prefs.deliveryReportToOther = QStringLiteral("bericht@bücher.example");
    rc = prepareRecipientCollections(doc, prefs, TestRun, 50);
    // The entry keeps the address as written; the server gets its IDNA form.
    EXPECT_EQ(onlyEntry().address, QStringLiteral("bericht@bücher.example"));

    // An empty other address, or one without "@", falls back to the sender. That entry carries the
    // sender's name and the placeholder texts "Opt1" to "Opt20" in its optional fields.
    for (const QString& other : {QString(), QStringLiteral("kein-at")}) {
        prefs.deliveryReportToOther = other;
        rc = prepareRecipientCollections(doc, prefs, TestRun, 50);
        EXPECT_EQ(onlyEntry().firstName, QStringLiteral("Anna"));
        EXPECT_EQ(onlyEntry().address, QStringLiteral("anna@example.org"));
        EXPECT_EQ(onlyEntry().row, -1);
        EXPECT_EQ(onlyEntry().lastName, QString());
        EXPECT_EQ(onlyEntry().optional[1], QStringLiteral("Opt1"));
        EXPECT_EQ(onlyEntry().optional[20], QStringLiteral("Opt20"));
    }
    // The blanks around the sender address are trimmed. The entry keeps the Unicode domain, and
    // makeRunSettings hands the envelope its IDNA form.
    doc.senderAddress = QStringLiteral(" anna@bücher.example ");
    rc = prepareRecipientCollections(doc, prefs, TestRun, 50);
    EXPECT_EQ(onlyEntry().address, QStringLiteral("anna@bücher.example"));
    EXPECT_EQ(makeRunSettings(doc).senderAddress, QStringLiteral("anna@xn--bcher-kva.example"));
}

// Addresses read from a document or list file never passed the entry
// field: one that cleaning would change, that the address check refuses or
// that breaks RFC 5321's limits (in the form the server gets) is left out of
// the run, not sent and not marked, and the others are dealt out as before.
TEST(RunSetup, StoredAddressesThatCannotBeSentAreLeftOut)
{
    const QString local64(64, u'l');
    const QString label63(63, u'd');
    // The characters add up to 63·3 + 59 + 3 dots + ".de" = 254. Only its last 200 characters are
    // used, which gives a path of 64 + 1 + 200 = 265 characters, over the 256 limit.
    const QString domain255 = label63 + u'.' + label63 + u'.' + label63 + u'.' + QString(59, u'd') + QStringLiteral(".de");
    const QString idnaLabel = QStringLiteral("üü") + QString(40, u'b'); // 44 octets, 49 in IDNA form
    // The four labels joined with ".de" make 174 characters, or 182 octets, which fits the limit
    // with the 64-character local part and "@". At 49 octets per label in IDNA form the domain
    // grows to 202, and the path to 267, which is over 256.
    const QString idnaDomain = QStringList(4, idnaLabel).join(u'.') + QStringLiteral(".de");
    const struct { const char* name; QString address; bool sent; } cases[] = {
        {"plain", QStringLiteral("anna@example.org"), true},
        {"blank inside", QStringLiteral("a b@example.test"), false},
        {"esmtp parameter", QStringLiteral("a@b.example SIZE=1"), false},
        {"header smuggled", QStringLiteral("X Bcc: evil@x.example"), false},
        {"nul", QStringLiteral("a") + QChar(0) + QStringLiteral("b@example.org"), false},
        {"line separator", QStringLiteral("a\u2028b@example.org"), false},
        {"next line", QStringLiteral("a\u0085b@example.org"), false},
        {"angle brackets", QStringLiteral("<a@example.org>"), false},
        {"local part of 64", local64 + QStringLiteral("@example.org"), true},
        {"local part of 65", local64 + QStringLiteral("l@example.org"), false},
        {"path over 256", local64 + u'@' + domain255.right(200), false},
        {"1,200 characters", QString(1190, u'x') + QStringLiteral("@example.org"), false},
        {"domain beyond ASCII", QStringLiteral("eva@münchen.example"), true},
        {"local part beyond ASCII", QStringLiteral("jürgen@example.org"), true},
        {"local part of 65 octets", QString(32, u'ü') + QStringLiteral("a@example.org"), false},
        {"domain without an IDNA form", QStringLiteral("eva@m\u0378nchen.example"), false},
        {"path over 256 only in IDNA form", local64 + u'@' + idnaDomain, false},
    };
    // One row per case, so a case's index is also its row number in the loop below.
    MailDocument doc;
    for (const auto& c : cases)
        doc.recipientList.setCell(doc.recipientList.appendRecipient(), kAddress, c.address);
    const RecipientCollections rc = prepareRecipientCollections(doc, Preferences(), NormalRun, 50);
    QStringList dealt;
    for (const personalise::DeliveryEntry& entry : rc.entriesByConnection[1])
        dealt << entry.address;
    // invalidAddressRows is copied into a list so that each row can be looked up with contains.
    QList<int> invalid(rc.invalidAddressRows.begin(), rc.invalidAddressRows.end());
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(cases[row].name);
        EXPECT_EQ(dealt.contains(doc.recipientList.cell(row, kAddress)), cases[row].sent);
        EXPECT_EQ(invalid.contains(row), !cases[row].sent);
        // Rows that are left out keep an empty status: they are neither sent nor marked as failed.
        EXPECT_EQ(doc.recipientList.status(row), QString());
    }
    // Only the entries that were dealt out count toward totalEntries; the left-out rows add
    // nothing.
    EXPECT_EQ(rc.totalEntries, int(dealt.size()));
}

// A server field the connection cannot use fails at once instead of
// waiting for time-outs and reconnects.
TEST(RunSetup, MalformedServerFieldsFailTheDocumentCheck)
{
    // The hosts cover a zero, negative, too large, exponent, non-numeric and missing port, a
    // missing host, a blank inside the name and two colons. Every one is expected to give the same
    // invalid-host message.
    for (const char* host : {"127.0.0.1:0", "127.0.0.1:-1", "127.0.0.1:65536", "127.0.0.1:1e9", "127.0.0.1:x",
                             "127.0.0.1:", ":25", "a b.example", "h:25:26"}) {
        SCOPED_TRACE(host);
        MailDocument doc;
        doc.subject = QStringLiteral("Betreff");
        doc.senderAddress = QStringLiteral("anna@example.org");
        doc.body = QStringLiteral("Hallo");
        doc.smtpHost = QString::fromLatin1(host);
        ConnectionLog log(doc);
        // The third argument is the recipient count that the check is told the run has.
        EXPECT_FALSE(checkDocument(doc, Preferences(), 1, log));
        EXPECT_EQ(doc.statusMessage, QStringLiteral("Fehler - Der SMTP Host \"%1\" ist ungültig! Erwartet wird "
                                                    "Host oder Host:Port (Port 1 bis 65535).")
                                         .arg(QString::fromLatin1(host)));
        EXPECT_EQ(doc.focusedControl, QStringLiteral("ED_SMTPHostAdress"));
    }
}

TEST(RunSetup, DocumentCheckReportsTheFirstFailure)
{
    struct Case {
        const char* name;
        std::function<void(MailDocument&)> change;
        int recipients;
        QString message;
        int tab;
        QString focus;
    };
    const QString noHtmlOption = QStringLiteral("Fehler - HTML-Code ist vorhanden, aber die HTML-option ist nicht gesetzt.");
    const Case cases[] = {
        {"html in plain text", [](MailDocument& d) { d.body = QStringLiteral("x <html> y"); }, 1, noHtmlOption, 0, "ED_Body"},
        {"open html tag passes", [](MailDocument& d) { d.body = QStringLiteral("<HTML\r"); }, 1, QString(), 0, {}},
        {"styled text, not sendable yet", [](MailDocument& d) { d.mailFormat = MailFormat::StyledText; d.body = QStringLiteral("<html>"); }, 0,
         QStringLiteral("Formatierter Text wird noch nicht unterstützt. Bitte wählen Sie ein anderes Format."), 0, "PopupFormat"},
        {"attachment row, not sendable yet", [](MailDocument& d) { d.addAttachment(QStringLiteral("a.pdf"), QStringLiteral("/tmp/a.pdf")); }, 1,
         QStringLiteral("Anhänge werden noch nicht unterstützt. Bitte entfernen Sie die Anhänge oder schalten Sie sie aus."), 0, "ListAttachments"},
        {"no html in html format", [](MailDocument& d) { d.mailFormat = MailFormat::HtmlOnly; }, 1, QStringLiteral("Fehler - Kein HTML-Code im E-Mail vorhanden."), 0, "ED_Body"},
        {"no recipients", [](MailDocument&) {}, 0, QStringLiteral("Fehler - Keine Empfänger Einträge!"), 1, "LB_AddrList"},
        {"no subject", [](MailDocument& d) { d.subject = QStringLiteral("  "); }, 1, QStringLiteral("Fehler - Kein Betreff angegeben!"), 0, "ED_Subject"},
        {"no sender", [](MailDocument& d) { d.senderAddress = QStringLiteral("  "); }, 1, QStringLiteral("Fehler - Kein \"Von\" Eintrag!"), 2, "ED_From"},
        {"sender not an address", [](MailDocument& d) { d.senderAddress = QStringLiteral("anna"); }, 1, QStringLiteral("Fehler - Die Absenderadresse \"anna\" ist ungültig!"), 2, "ED_From"},
        {"injected sender", [](MailDocument& d) { d.senderAddress = QStringLiteral("a@b.de>\r\nRCPT TO:<x@y.de"); }, 1,
         QStringLiteral("Fehler - Die Absenderadresse \"%1\" ist ungültig!").arg(text::BlankControls(QStringLiteral("a@b.de>\r\nRCPT TO:<x@y.de"))), 2, "ED_From"},
        {"sender with a size parameter", [](MailDocument& d) { d.senderAddress = QStringLiteral("a@b.example SIZE=1"); }, 1,
         QStringLiteral("Fehler - Die Absenderadresse \"a@b.example SIZE=1\" ist ungültig!"), 2, "ED_From"},
        {"reply-to with a blank", [](MailDocument& d) { d.replyTo = QStringLiteral("a b@example.org"); }, 1,
         QStringLiteral("Fehler - Die Antwortadresse \"a b@example.org\" ist ungültig!"), 2, "ED_ReplyTo"},
        {"sender domain without an IDNA form", [](MailDocument& d) { d.senderAddress = QStringLiteral("anna@b\u0378cher.example"); }, 1,
         QStringLiteral("Fehler - Die Absenderadresse \"anna@b\u0378cher.example\" ist ungültig!"), 2, "ED_From"},
        {"reply-to domain without an IDNA form", [](MailDocument& d) { d.replyTo = QStringLiteral("a@b\u0378cher.example"); }, 1,
         QStringLiteral("Fehler - Die Antwortadresse \"a@b\u0378cher.example\" ist ungültig!"), 2, "ED_ReplyTo"},
        {"IDNA sender and reply-to pass", [](MailDocument& d) { d.senderAddress = QStringLiteral("anna@bücher.example"); d.replyTo = QStringLiteral("a@bücher.example"); }, 1, QString(), 0, {}},
        {"valid reply-to passes", [](MailDocument& d) { d.replyTo = QStringLiteral("antwort@example.org"); }, 1, QString(), 0, {}},
        {"no host", [](MailDocument& d) { d.smtpHost.clear(); }, 1, QStringLiteral("Fehler - Kein SMTP Host vorhanden!"), 2, "ED_SMTPHostAdress"},
        {"host and port pass", [](MailDocument& d) { d.smtpHost = QStringLiteral("mail.example.org:587"); }, 1, QString(), 0, {}},
        {"long subject", [](MailDocument& d) { d.subject = QString(2001, u's'); }, 1, QStringLiteral("Fehler - Der Betreff ist länger als 2.000 Zeichen!"), 0, "ED_Subject"},
        {"subject of 2,000 passes", [](MailDocument& d) { d.subject = QString(2000, u's'); }, 1, QString(), 0, {}},
        {"long sender name", [](MailDocument& d) { d.senderName = QString(2001, u'n'); }, 1, QStringLiteral("Fehler - Der Absendername ist länger als 2.000 Zeichen!"), 2, "Ed_Name"},
        {"pop3 host with a bad port", [](MailDocument& d) { usePop(d, Authentication::PopBeforeSmtp, QStringLiteral("pop.example.org:99999")); }, 1,
         QStringLiteral("Fehler - Der POP3 Host \"pop.example.org:99999\" ist ungültig! Erwartet wird Host oder Host:Port (Port 1 bis 65535)."), 2, "ED_POPHostAddress"},
        {"apop host with a blank", [](MailDocument& d) { usePop(d, Authentication::ApopBeforeSmtp, QStringLiteral("pop example.org")); }, 1,
         QStringLiteral("Fehler - Der POP3 Host \"pop example.org\" ist ungültig! Erwartet wird Host oder Host:Port (Port 1 bis 65535)."), 2, "ED_POPHostAddress"},
        {"pop3 host and port pass", [](MailDocument& d) { usePop(d, Authentication::PopBeforeSmtp, QStringLiteral("pop.example.org:995")); }, 1, QString(), 0, {}},
        {"pop3 host unused with smtp auth", [](MailDocument& d) { usePop(d, Authentication::SmtpAuth, QStringLiteral("pop:x")); }, 1, QString(), 0, {}},
        {"smtp auth without password", [](MailDocument& d) { d.authentication = Authentication::SmtpAuth; d.userName = QStringLiteral("u"); }, 1, QStringLiteral("Fehler - Keine POP Host-Addresse oder Paßwort angegeben!"), 2, "ED_POPPassword"},
    };
    for (const Case& c : cases) {
        MailDocument doc;
        doc.subject = QStringLiteral("Betreff");
        doc.senderAddress = QStringLiteral("anna@example.org");
        doc.smtpHost = QStringLiteral("127.0.0.1");
        doc.body = QStringLiteral("Hallo");
        // The change is applied over a valid base document, so each case differs from a passing
        // document only in the field it changes.
        c.change(doc);
        ConnectionLog log(doc);
        const bool ok = checkDocument(doc, Preferences(), c.recipients, log);
        EXPECT_EQ(ok, c.message.isEmpty()) << c.name;
        if (ok)
            continue;
        EXPECT_EQ(doc.statusMessage, c.message) << c.name;
        EXPECT_EQ(doc.statusKind, StatusKind::Error);
        // A failure is logged as "*** ERROR " followed by the status message, and the line ends
        // with a carriage return like every log line.
        EXPECT_TRUE(doc.logText.endsWith(QStringLiteral("*** ERROR ") + c.message + u'\r')) << c.name;
        EXPECT_EQ(doc.currentTab, c.tab) << c.name;
        EXPECT_EQ(doc.focusedControl, c.focus) << c.name;
    }
}

// Custom header rows the messages leave out say so once in the log.
TEST(RunSetup, CustomHeadersThatAreNeverWrittenAreLogged)
{
    MailDocument doc;
    ConnectionLog log(doc);
    Preferences prefs;
    // A name of 76 characters ("X-" and 74) is accepted, a 3,000-character name is logged cut to
    // 76 characters with "...", and a name with a blank is logged as invalid. The empty name is
    // skipped without a log line, which is why exactly two lines are counted.
    prefs.CustomHeader = {{QStringLiteral("X-") + QString(74, u'n'), QStringLiteral("a")},
                          {QString(3000, u'N'), QStringLiteral("b")},
                          {QStringLiteral("Bad Name"), QStringLiteral("c")},
                          {QString(), QStringLiteral("d")}};
    LogSkippedCustomHeaders(prefs, log);
    EXPECT_EQ(doc.logText.count(u'\r'), 2) << doc.logText.toStdString();
    EXPECT_TRUE(doc.logText.contains(QStringLiteral(" ~ Status: Kopfzeile übersprungen, Name länger als 76 Zeichen: ")
                                    + QString(76, u'N') + QStringLiteral("...\r")));
    EXPECT_TRUE(doc.logText.contains(QStringLiteral(" ~ Status: Kopfzeile übersprungen, ungültiger Name: Bad Name\r")));
}

TEST(RunSetup, LongLinesAskBeforeSending)
{
    // A line of 72 characters passes and one of 73 fails. The carriage return starts a new line,
    // so the 10 characters after it are measured on their own.
    EXPECT_TRUE(checkMessageBody(QString(72, u'x') + u'\r' + QString(10, u'y')));
    EXPECT_FALSE(checkMessageBody(QString(73, u'x')));

    MailDocument doc;
    doc.subject = QStringLiteral("Betreff");
    doc.senderAddress = QStringLiteral("anna@example.org");
    doc.smtpHost = QStringLiteral("host");
    doc.body = QString(73, u'x');
    ConnectionLog log(doc);
    ScriptedUser user;
    // The first answer, 0, is "Abbrechen" and cancels the check; the second, 1, is "Trotzdem
    // senden" and lets it pass.
    user.answers = {0, 1};
    EXPECT_FALSE(checkDocument(doc, Preferences(), 1, log)); // "Abbrechen"
    EXPECT_TRUE(checkDocument(doc, Preferences(), 1, log));  // "Trotzdem senden"
    ASSERT_EQ(user.asked.size(), 2u);
    EXPECT_EQ(user.asked[0].objectName, QStringLiteral("Dlg_AlertBadBody"));
    Preferences scripted;
    scripted.isAEVDriven = true;
    // With isAEVDriven set the check passes without asking, which is why the count of questions
    // stays at two.
    EXPECT_TRUE(checkDocument(doc, scripted, 1, log));
    EXPECT_EQ(user.asked.size(), 2u);
}

TEST(RunSetup, CharactersOutsideTheSetAreListedOnce)
{
    MailDocument doc;
    doc.subject = QStringLiteral("Grüße – Γειά");
    doc.senderAddress = QStringLiteral("anna@example.org");
    doc.smtpHost = QStringLiteral("host");
    doc.body = QStringLiteral("Preis 5 €, Γειά σου");
    doc.signature = QStringLiteral("Anna – Köln");
    doc.characterSet = 0; // ISO-8859-1
    ConnectionLog log(doc);
    EXPECT_TRUE(checkDocument(doc, Preferences(), 1, log));
    // Each character is listed once, in the order it first appears. The subject gives –Γειά and
    // the body adds €σου. The signature's – is already listed, and ü, ß and ö belong to
    // ISO-8859-1, so they are not listed.
    EXPECT_TRUE(doc.logText.contains(QStringLiteral(" ~ Status: Characters outside ISO-8859-1 in subject, body or signature: "
                                                   "–Γειά€σου (those messages are written in UTF-8)\r")))
        << doc.logText.toStdString();
    doc.logText.clear();
    doc.characterSet = 24; // UTF-8 holds everything
    EXPECT_TRUE(checkDocument(doc, Preferences(), 1, log));
    // Under UTF-8 nothing falls outside the set, so no line about such characters is logged.
    EXPECT_FALSE(doc.logText.contains(QStringLiteral("Characters outside")));
}
