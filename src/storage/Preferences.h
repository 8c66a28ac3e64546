#pragma once
// The application settings a document reads (fields named Prefs_...).
//
// The application owns one instance; documents read it when they open, save
// and send. Loading and saving the preferences file fill the same record.

#include <QList>
#include <QPair>
#include <QString>
#include <array>

struct Preferences {
    int Prefs_SaveAddressList = 1;     ///< keep the recipient list in the document file
    int Prefs_SaveConnectionLog = 1;   ///< keep the connection log in the document file
    int Prefs_Recipients_DupCheck = 1; ///< ask before accepting an address twice
    int Prefs_Recipients_Titlecase = 0;
    int Prefs_ExtractRecipientName = 1;
    int Prefs_DefaultCharEncoding = 0; ///< character-set index of new documents
    qint64 Prefs_DeliveryNumber = 0;       ///< running number of sending runs
    QList<QPair<QString, QString>> CustomHeader; ///< extra header lines: name, value text
    int Prefs_DeliveryReport = 1;          ///< mail a delivery report after a run
    int Prefs_DeliveryReportType = 0;      ///< 1: the mailed report lists every recipient
    int Prefs_DeliveryReportToSender = 1;  ///< the report goes to the document's sender
    QString Prefs_DeliveryReportToOther;   ///< else to this address
    QString Prefs_HostName;                ///< the name the SMTP greeting announces
    int Prefs_ReconnectOnConnectionDrop = 1; ///< the unsent question starts with automatic resume on
    QString Prefs_ReconnectOnConnectionDropDelay = QStringLiteral("00:00:15"); ///< resume delay "h:m:s"
    QString Prefs_AppVersion = QStringLiteral("1.0.0");
    QString Prefs_MailerVersion = QStringLiteral("BRV 1.0.0"); ///< X-Mailer of outgoing messages
    int SystemVersion = 0;  ///< operating-system version as digits (1200 for 12.0.0)
    int ComputerSpeed = 0;  ///< processor speed in MHz, 0 when unknown
    bool isAEVDriven = false;              ///< the document is driven by scripting events
    QString TrustedCAFile;                 ///< PEM certificates trusted besides the system store
    std::array<QString, 21> Default_Tag_Opt = defaultTagNames(); ///< [1..20] used

    /// "Opt1" to "Opt20" at indices 1 to 20.
    static std::array<QString, 21> defaultTagNames();

    /// Writes the whole preferences file anew (nothing when no file is set).
    void Prefs_Save() const;
    /// Where Prefs_Save writes; empty until the application has its folders.
    QString FilePath;

    /// The application's settings (defaults until the application loads its file).
    static Preferences& current();
};
