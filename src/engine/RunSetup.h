#pragma once
// Setting up a sending run: the document check, the delivery entries and
// how they are dealt out over the connections, and the two records every
// connection of a run shares.

#include "compose/MessageComposer.h"
#include "storage/AccountChoices.h"

#include <QString>
#include <QStringList>
#include <vector>

class MailDocument;
class ConnectionLog;
struct Preferences;

namespace engine {

/// Run modes.
enum RunMode : int { ReportRun = -1, TestRun = 0, NormalRun = 2 };

/// The mode the document asks for: a test run while its test mode is on.
RunMode RunModeOf(const MailDocument& doc);

/// The settings record of one run, shared by its connections.
struct RunSettings {
    QString userName;
    QString password;
    QString senderAddress;
    QString senderName;
    Authentication authentication = Authentication::None;
    bool personalised = true;
    qint64 groupPauseMs = 0;   ///< pause between groups in ms
    int groupSize = 0;         ///< recipients per group, 0 all at once
    bool testMode = false;
    SmtpAuthMechanism smtpAuthMechanism = SmtpAuthMechanism::Login;
    QString popHost;
    TlsChoice popTls = TlsChoice::Off;
    /// SMTP AUTH was switched on by a relaying refusal, not chosen: the
    /// account's password (given for POP) is then sent only over TLS.
    bool authIsFallback = false;
    /// AUTH PLAIN and LOGIN may go over a connection without TLS
    /// (AllowPlaintextPassword= in the preferences).
    bool AllowPlaintextPassword = false;
};

/// One collection of delivery entries per connection number (index 0
/// unused), and the entry count.
struct RecipientCollections {
    std::vector<personalise::DeliveryEntries> entriesByConnection;
    int totalEntries = 0;
    /// Checked, unsent rows whose address may not be sent to (never dealt
    /// out, never marked), in list order.
    std::vector<int> invalidAddressRows;
    /// Checked, unsent rows with no address at all, or one without "@":
    /// skipped like the invalid ones, and counted with them.
    int unaddressedRows = 0;
    /// Every checked, unsent row the run leaves out for its address.
    int skippedRows() const { return int(invalidAddressRows.size()) + unaddressedRows; }
};

/// The delivery entry of list row `row`.
personalise::DeliveryEntry makeDeliveryEntry(const MailDocument& doc, int row);

/// True when the row is delivered in a run: address set and containing
/// "@", status not "Sent", send flag set.
bool IsEligible(const MailDocument& doc, int row);

/// prepareRecipientCollections: clears "*" (and in modes 0 and 2 "Failed") from the
/// list and deals the eligible rows out over the connections.
RecipientCollections prepareRecipientCollections(MailDocument& doc, const Preferences& prefs, int mode, int maxConnections);

/// checkMessageBody: every line has at most 72 characters.
bool checkMessageBody(const QString& text);

/// checkDocument: true when a run may start. The first failing check shows
/// its message in the status line and the log, selects its tab and focuses
/// (and marks) its control.
bool checkDocument(MailDocument& doc, const Preferences& prefs, int totalRecipients, ConnectionLog& log);

/// The sender address as MAIL FROM and the test entry use it: trimmed, as
/// the document check tests it, in its wire form (recipients::AceAddress).
QString SenderAddress(const MailDocument& doc);

/// The numeric value of the connections item.
int ConnectionCount(const MailDocument& doc);

/// One log line for each custom header row whose name is never written
/// (too long, or not a header name); rows without a name say nothing.
void LogSkippedCustomHeaders(const Preferences& prefs, ConnectionLog& log);

/// Fills the settings record from the document.
RunSettings makeRunSettings(const MailDocument& doc);

} // namespace engine
