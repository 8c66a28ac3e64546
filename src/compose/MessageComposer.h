#pragma once
// Composing the message for one recipient (the text part of PersonalisedMessageWriter).
//
// Given what the document holds for the run, the run's subject, body and
// signature, and the connection's entries with its pointer, it builds the
// header block and one of the body shapes as the bytes that go after DATA
// (before transparency and the end-of-data line). It is a pure function of
// its inputs, the clock and the random source, so every shape can be checked
// byte for byte without a connection.

#include "compose/InternetCharsets.h"
#include "platform/MailFormat.h"
#include "personalise/TagMerge.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace compose {

class PreparedTexts;

/// The document's data a message reads, taken once when a run starts (the
/// sending run keeps the document unchanged while it lasts).
struct ComposeSnapshot {
    MailFormat mailFormat = MailFormat::PlainText;
    bool personalised = true;   ///< personalised: one recipient per message
    MailCharset charset;       ///< the document's character set (Prefs_CharSet, converter)
    QString StyledTextHTMLCode;
    QString StyledTextSigCode;
    QString senderName;
    QString senderAddress;
    QString replyTo;
    QString defaultToHeader;
    bool returnReceipt = false;
    int priority = 2;
    int precedence = 0;
    QList<QPair<QString, QString>> CustomHeader; ///< name, value text
    int attachmentRows = 0;    ///< rows of attachments
    personalise::TagContext tags;
};

/// The run's message record.
struct MessageTexts {
    QString Subject;
    QString Body;
    QString Signature;
};

/// A uniform random number in [0, 1); injectable so tests get fixed boundaries.
using RandomSource = std::function<double()>;
RandomSource DefaultRandomSource();

/// What one message is built from besides the snapshot.
struct MessageInput {
    const ComposeSnapshot* snapshot = nullptr;
    const MessageTexts* texts = nullptr;
    /// Worked out from `snapshot` and `texts` once per run; made for this
    /// message alone when empty.
    std::shared_ptr<const PreparedTexts> prepared;
    personalise::DeliveryEntries entries; ///< the connection's delivery entries
    int pointer = 1;          ///< the connection's SMTP_RcptPointer
    QByteArray messageId;     ///< the connection's SMTP_NewMessageID
    QDateTime now;
    RandomSource random;
};

struct ComposedMessage {
    QByteArray data;           ///< header and body, CRLF line ends, ending in CRLF
    bool attachmentsSkipped = false;
    /// The characters of the recipient's text that the document's set
    /// cannot hold, each once; when there are any, the message is in UTF-8.
    QString charactersOutside;
};

/// Builds the message. The text ends with the empty line that comes before
/// the end-of-data line; the caller writes "." CRLF after it.
ComposedMessage ComposeMessage(const MessageInput& input);

/// Longest custom header name: with ": " its line starts within 78 octets.
inline constexpr qsizetype kMaxHeaderName = 76;

/// Why a custom header row's name (trimmed) is not written.
enum class HeaderNameFault { None, Empty, NotPrintable, TooLong };
/// A name is written when it is printable ASCII without ":" or a blank and
/// at most kMaxHeaderName characters long.
HeaderNameFault CheckHeaderName(const QString& name);

/// The value of an address header ("From: ", `prefixLength` octets) for one
/// mailbox: the display name (encoded words of at most 75 characters where
/// it needs them, folded to keep lines within 78 octets; a quoted string for
/// an ASCII name with RFC 5322 specials; as encoded words on lines of their
/// own when an ASCII name would take the line past 998 octets), a blank (or
/// a fold after encoded words) and the address in angle brackets with its
/// domain in IDNA form; the bare bracketed address without a name. Line
/// breaks and controls become blanks.
QByteArray MailboxValue(const MailCharset& cs, const QString& name, const QString& address, qsizetype prefixLength);

/// "Sun, 5 Mar 2023 07:04:09 +0000": English day and month, the zone as
/// "+hhmm" or "-hhmm" (UTC "+0000", the numeric zone RFC 5322 asks for).
QByteArray Date_EncodeInternetDate(const QDateTime& when);

/// "--=BOUNDARY_" + month, day, hour and minute + four groups "_XXXX" of
/// letters "A" to "Y".
QByteArray NewBoundary(const QDateTime& when, const RandomSource& random);

} // namespace compose
