#pragma once
// The delivery report ("Sendebericht") of a run: the summary text that goes
// into the log after every run and, when the preferences ask for it, is
// mailed, and the detailed recipient lists of the mailed report.

#include "engine/SmtpTransport.h"

#include <QDateTime>
#include <QString>

class MailDocument;
struct Preferences;

namespace engine {

/// The figures of the run the report covers.
struct RunFigures {
    int sent = 0;      ///< SMTP_TotalMailSent
    int errors = 0;    ///< Report_ErrorCount
    int total = 0;     ///< totalEntries
    int skipped = 0;   ///< checked, unsent rows left out for an empty or invalid address
    int connectionStreams = 0; ///< Report_ConnectionStreamsCount
    int connectionDrops = 0;   ///< Report_ConnectionDropsCount
    int sendRetries = 0;       ///< SendRetries
    bool cancelled = false;
    QDateTime start;
    QDateTime end;
    qsizetype bodyLength = 0;  ///< characters of msgBody
    qint64 attachmentBytes = 0; ///< AttachmentTotalSize
    /// What the run's SMTP connections really used: the server line names
    /// it instead of the SSL choice, which may say less (a plain choice that
    /// the server upgraded by STARTTLS) or an older version.
    NegotiatedTls smtpTls;
};

struct DeliveryReport {
    QString Report_Body;    ///< lines ended by CR LF
    QString DeliveryStatus; ///< sent "/" errors "/" total
};

/// The report text for `run` of `doc`, numbered `prefs.deliveryNumber`.
/// Dates and numbers use the system locale.
DeliveryReport ComposeDeliveryReport(const MailDocument& doc, const Preferences& prefs, const RunFigures& run);

/// The detailed part of the mailed report: the addresses marked "Sent" and
/// those marked "Failed", each list with its count. Every line starts with a
/// blank or is empty, so it needs no transparency on the wire.
QString DetailedReport(const MailDocument& doc);

/// "12.0.0" for 1200: a "." before the last two digits.
QString SystemVersionText(int systemVersion);
/// "800Mhz" up to 1000 MHz, else GHz with as many decimals as needed ("1.25Ghz").
QString ComputerSpeedText(int mhz);

} // namespace engine
