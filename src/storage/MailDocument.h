#pragma once
// The document: everything one document window holds, without the window.
//
// Every field is named after the control or window field it stands for, so
// the desktop window binds its widgets to these members one to one, and the
// command line and scripting drive the same object. Text fields keep CR
// line ends, as the editors do.

#include "recipients/RecipientList.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

/// One row of ListAttachments.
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
    QString ED_AccountID;
    QString smtpHost;
    QString ED_POPHostAddress;
    int Popup_SMTPSSL = 0;
    int Popup_POPSSL = 0;
    QString ED_POPAccountID;
    QString Ed_Name;
    QString ED_From;
    QString ED_ReplyTo;
    int PopAuth = 0;
    int Popup_ESMTPAuth = 0;

    /// ED_POPPassword: the password of POP3 and SMTP AUTH alike. It is kept
    /// in the password store, never in the document file.
    QString ED_POPPassword() const { return m_password; }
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
    QString ED_Subject;
    QString ED_Body;      ///< CR line ends
    QString ED_Signature; ///< CR line ends
    QByteArray BodyStyle; ///< style data of a styled body ("styl" runs, offsets in characters)
    std::vector<std::pair<int, Alignment>> BodyAlignment; ///< (0-based line, alignment) of centred/right lines
    std::array<int, 3> BackgroundColor{255, 255, 255};
    int Popup_Priority = 2;
    int PopupFormat = 0;
    int PopUp_Encoding = 0;
    bool returnReceipt = false;
    int Prefs_CharEncoding = 0;
    std::vector<AttachmentRow> ListAttachments;
    bool DisclosureTriangle1 = false; ///< the attachment pane is open

    /// Adds a file as an attachment row unless the same file is listed.
    void Attachment_AddToList(const QString& name, const QString& file);

    // ---- delivery settings ------------------------------------------------------
    bool CheckCustom = true;   ///< one message per recipient
    int connections = 3; ///< "5"
    int Pop_BulkNum = 0;
    int Pop_Interval = 0;
    int Pop_Precedence = 0;
    QString ED_DefaultToHeader;
    bool CK_TestMode = false;
    bool CheckLogOutput = false;

    // ---- recipients and names of the optional fields ------------------------
    recipients::RecipientList LB_AddrList;
    std::array<QString, 21> Tag_Opt; ///< [1..20]

    // ---- log -------------------------------------------------------------------
    QString ED_Log; ///< the connection log, CR line ends

    // ---- window and file state ---------------------------------------------------
    QString Mailfile;  ///< the document's file; empty until first saved
    /// The name the window's title starts with: "ohne Titel" (numbered) for a
    /// new document, the file name once saved.
    QString DocumentName;
    /// The run's count of sent recipients ("3/7") the title shows after the
    /// name; empty while there is none to show.
    QString RunProgress;
    bool DocHasChanged = false;
    bool Status_DocumentFileLocked = false;
    /// The file was read cut off: a plain save would make the lost lines
    /// permanent, so only a save the user names a file for replaces it.
    bool FileCutOff = false;
    int WindowWidth = 0;
    int WindowHeight = 0;
    QString ColumnWidths;
    /// Mirrors of PopAuth, CheckCustom and PopupFormat that the run reads.
    int SMTP_Auth = 0;
    bool SMTP_Custom = true;
    int SMTP_HTML = 0;

    // ---- status line and focus (what the window shows) -----------------------
    QString StatusMessage;
    int StatusKind = 0;        ///< -1 error, 0 normal, 1 notice, 2 warning
    int TabPanel1 = 0;         ///< 0 Nachricht, 1 Empfänger, 2 Einstellungen, 3 Vorschau, 4 Sendung
    QString FocusedControl;    ///< object name of the control that has the focus
    QStringList MarkedControls; ///< controls shown with the "check failed" background

    /// showStatusMessage: the status line's text and kind; errors beep.
    void showStatusMessage(const QString& text, int kind);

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
