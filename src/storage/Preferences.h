#pragma once
// The application settings a document reads.
//
// The application owns one instance; documents read it when they open, save
// and send. The part that the preferences file holds (PreferenceSettings)
// is reset to its defaults before the file is read, so a file that lacks a
// key yields the default; the rest belongs to the running session.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>

/// A saved field mapping of the delimited-file import. Rows whose state is
/// not "0" are deleted: the next save leaves them out.
struct ImportPresetRow {
    QString name;
    QString fieldList; ///< field-order string, tabs included
    QString state = QStringLiteral("0");

    bool operator==(const ImportPresetRow&) const = default;
};

/// A saved remote-database import: the mapping plus its connection record,
/// ten tab-separated values (host, port, account, password, database, ...).
/// The password never reaches the file: it is kept under
/// SecretStore::ImportPresetKey(name) and the record's fourth value is
/// written empty.
struct RemoteImportPresetRow {
    QString name;
    QString fieldList; ///< field-order string, tabs included
    QString state = QStringLiteral("0");
    QString connection;

    bool operator==(const RemoteImportPresetRow&) const = default;
};

/// Everything the preferences file holds, with the defaults a missing key leaves.
struct PreferenceSettings {
    QString fontName = QStringLiteral("Monaco"); ///< font of the document's text fields
    int fontSize = 10;                           ///< its size
    int defaultCharacterSet = 0; ///< character-set index of new documents
    QString defaultAccount;      ///< account selected in new documents
    QString defaultList;         ///< list file selected in new documents
    int newDocumentAtStartup = 1;     ///< open a new document when started without one
    QByteArray pageSetup;  ///< the page setup, opaque (a serialised QPageLayout)
    std::array<QString, 21> defaultOptionalTagNames = defaultTagNames(); ///< [1..20] used
    int titleCaseNames = 1; ///< imported names in title case
    int askOnDuplicateAddress = 1;  ///< ask before accepting an address twice
    int extractRecipientName = 1; ///< take a name from the text around an extracted address
    int reportRefusedImports = 1;    ///< report the entries an import refused
    int mailDeliveryReport = 1;          ///< mail a delivery report after a run
    int deliveryReportListsAll = 0;      ///< 1: the mailed report lists every recipient
    int deliveryReportToSender = 1;  ///< the report goes to the document's sender
    QString deliveryReportToOther;   ///< else to this address
    qint64 deliveryNumber = 0;       ///< running number of sending runs
    QString sampleText = defaultSampleText(); ///< font preview of the preferences dialog
    int previewWhileSending = 0;   ///< show each message in the preview while sending
    int saveConnectionLog = 1;   ///< keep the connection log in the document file
    int saveRecipientList = 1;     ///< keep the recipient list in the document file
    int spellCheckAsYouType = 1;
    int resumeOnConnectionDrop = 1; ///< the unsent question starts with automatic resume on
    QString resumeDelay = QStringLiteral("00:00:15"); ///< resume delay "h:m:s"
    QString TrustedCAFile; ///< PEM certificates trusted besides the system store
    int AllowPlaintextPassword = 0; ///< 1: SMTP AUTH PLAIN and LOGIN may go without TLS

    QStringList RecentDocuments;   ///< absolute paths, oldest first, most recent last
    QList<ImportPresetRow> ImportPreset;
    QList<RemoteImportPresetRow> ImportPreset_mySQL;
    QList<QPair<QString, QString>> CustomHeader; ///< extra header lines: name, value text
    QList<QPair<QString, QString>> Hyperlinks;   ///< hyperlink menu: entry text, link; an empty link is not saved

    bool operator==(const PreferenceSettings&) const = default;

    /// "Opt1" to "Opt20" at indices 1 to 20.
    static std::array<QString, 21> defaultTagNames();
    static QString defaultSampleText();
};

struct Preferences : PreferenceSettings {
    QString hostName;                ///< the name the SMTP greeting announces
    QString appVersion = ApplicationVersion();
    QString mailerVersion = QStringLiteral("BRV ") + ApplicationVersion(); ///< X-Mailer of outgoing messages
    int SystemVersion = 0;  ///< operating-system version as digits (1200 for 12.0.0)
    int ComputerSpeed = 0;  ///< processor speed in MHz, 0 when unknown
    bool isAEVDriven = false;              ///< the document is driven by scripting events

    /// Where load reads and save writes; empty until the
    /// application has its folders (then nothing is read or written).
    QString FilePath;

    /// Resets every setting to its default, then reads FilePath; a missing
    /// file is created with the defaults. A damaged file is read as far as
    /// its lines make sense. Preset passwords found in the file move to the
    /// SecretStore and the file is then written without them; the record
    /// must outlive the store's answers (the application's record does).
    void load();
    /// Writes the whole file anew, atomically: a failed write leaves the
    /// old file as it was and returns false (the error log says why).
    /// Returns true without writing when FilePath is empty, and false
    /// without writing when the last load found the file but could
    /// not read it: defaults must not replace the user's settings.
    bool save() const;
    /// Takes the file's delivery number where another process (the window
    /// or `brevora --send`) has counted further since this record was read.
    /// save likewise never writes a number lower than the file's.
    void catchUpDeliveryNumber();
    /// Whether the last load found the file but could not read it.
    bool fileUnread() const { return m_fileUnread; }

    /// A settings file's text with the password of every remote import
    /// preset emptied; every other byte stays as it was.
    static QByteArray WithoutImportPresetPasswords(const QByteArray& fileText);

    /// The version of this build ("0.1.0").
    static QString ApplicationVersion();

    /// The application's settings (defaults until the application loads its file).
    static Preferences& current();

private:
    bool m_fileUnread = false; ///< FilePath exists but could not be read
    bool m_presetPasswordsInFile = false; ///< read from the file, not yet taken by the store
};
