#pragma once
// The document: everything one document window holds, without the window.
//
// The desktop window binds its widgets (found by their older object names)
// to these members one to one, and the command line and scripting drive the
// same object. Text fields keep CR
// line ends, as the editors do.

#include "platform/AttachmentEncodings.h"
#include "platform/MailFormat.h"
#include "recipients/RecipientList.h"
#include "storage/AccountChoices.h"
#include "storage/StatusKind.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

/// One row of attachments.
struct AttachmentRow {
    QString name;      ///< column 1: file name
    QString file;      ///< column 3: the source file (absolute path)
    qint64 size = 0;   ///< column 4: size in bytes
    QString sendFile;  ///< column 5: the file that is sent (after encoding)
    QString contentId; ///< column 6
};

/// Paragraph alignment codes of styled bodies.
enum class Alignment : int { Default = 0, Left = 1, Centre = 2, Right = 3 };

class MailDocument : public QObject {
    Q_OBJECT
public:
    explicit MailDocument(QObject* parent = nullptr);

    // ---- account -------------------------------------------------------------
    QString accountId;
    QString smtpHost;
    QString popHost;
    TlsChoice smtpTls = TlsChoice::Off;
    TlsChoice popTls = TlsChoice::Off;
    QString userName;
    QString senderName;
    QString senderAddress;
    QString replyTo;
    Authentication authentication = Authentication::None;
    SmtpAuthMechanism smtpAuthMechanism = SmtpAuthMechanism::Login;

    /// password: the password of POP3 and SMTP AUTH alike. It is kept
    /// in the password store, never in the document file.
    QString password() const { return m_password; }
    /// Sets the password; with `remember` it goes to the store at the next
    /// save, without it it is used for this session only.
    void setPassword(const QString& password, bool remember = true);
    /// The password an older file carried in the clear: used and moved to
    /// the store like an entered one, and written back in the clear until
    /// the store has accepted it (or another password is set to remember),
    /// so a store that cannot be reached loses nothing.
    void takePasswordFromOldFile(const QString& password);
    /// What the file's password field holds: empty once the store has the
    /// password.
    QString passwordKeptInFile() const { return m_passwordInFile; }
    /// The key under which the store keeps this document's password.
    QString passwordKey() const;
    /// Calls `done` once the password is known: at once when it is set,
    /// otherwise after asking the store (an empty password when it has none
    /// or cannot be reached).
    void fetchPassword(std::function<void()> done);
    /// Writes a changed password to the store (an emptied one removes its
    /// entry). When the account or a host changed since the store was last
    /// used, the stored password is carried over to the new key, unless that
    /// key already holds one. Called by a successful save, and when an
    /// older file's clear password is to move (on opening, and before a
    /// save writes). When the store accepts a password the file still holds
    /// in the clear, the document is marked changed: the next save takes
    /// it out.
    void storePassword();
    /// The store holds this document's password under its present key, as
    /// far as known: the document was just read.
    void notePasswordKeyStored() { m_storedKey = passwordKey(); }

    // ---- message ---------------------------------------------------------------
    QString subject;
    QString body;      ///< CR line ends
    QString signature; ///< CR line ends
    QByteArray bodyStyle; ///< style data of a styled body ("styl" runs, offsets in characters)
    std::vector<std::pair<int, Alignment>> bodyAlignment; ///< (0-based line, alignment) of centred/right lines
    std::array<int, 3> backgroundColor{255, 255, 255};
    int priority = 2;
    MailFormat mailFormat = MailFormat::PlainText;
    AttachmentEncoding attachmentEncoding = AttachmentEncoding::Base64;
    bool returnReceipt = false;
    int characterSet = 0;
    std::vector<AttachmentRow> attachments;
    bool attachmentsShown = false; ///< the attachment pane is open

    /// Adds a file as an attachment row unless the same file is listed.
    void addAttachment(const QString& name, const QString& file);

    // ---- delivery settings ------------------------------------------------------
    bool personalised = true;   ///< one message per recipient
    int connections = 3; ///< "5"
    int groupSizeItem = 0;
    int groupPauseItem = 0;
    int precedence = 0;
    QString defaultToHeader;
    bool testMode = false;
    bool logToFile = false;

    // ---- recipients and names of the optional fields ------------------------
    recipients::RecipientList recipientList;
    std::array<QString, 21> optionalTagNames; ///< [1..20]

    // ---- log -------------------------------------------------------------------
    QString logText; ///< the connection log, CR line ends

    // ---- window and file state ---------------------------------------------------
    QString filePath;  ///< the document's file; empty until first saved
    /// The name the window's title starts with: "ohne Titel" (numbered) for a
    /// new document, the file name once saved.
    QString displayName;
    /// The run's count of sent recipients ("3/7") the title shows after the
    /// name; empty while there is none to show.
    QString runProgress;
    bool unsavedChanges = false;
    bool fileLocked = false;
    /// The file was read cut off: a plain save would make the lost lines
    /// permanent, so only a save the user names a file for replaces it.
    bool fileCutOff = false;
    int windowWidth = 0;
    int windowHeight = 0;
    QString columnWidths;

    // ---- status line and focus (what the window shows) -----------------------
    QString statusMessage;
    StatusKind statusKind = StatusKind::Normal;
    int currentTab = 0;         ///< 0 Nachricht, 1 Empfänger, 2 Einstellungen, 3 Vorschau, 4 Sendung
    QString focusedControl;    ///< object name of the control that has the focus
    QStringList markedControls; ///< controls shown with the "check failed" background

    /// showStatusMessage: the status line's text and kind; errors beep.
    void showStatusMessage(const QString& text, StatusKind kind);

    void markChanged();

Q_SIGNALS:
    void statusChanged();
    void changed();

private:
    QString m_password;
    bool m_passwordDirty = false;   // differs from what the store holds
    bool m_passwordFetched = false; // the store was asked already
    QString m_storedKey;            // where the store keeps the password, as far as known
    QString m_passwordInFile;       // until the store has it
};
