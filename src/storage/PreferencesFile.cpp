// Reading and writing the preferences file: one "key<TAB>value..." line per
// setting, CR line ends, UTF-8; then the list lines whose keys begin with a
// backslash.
#include "PasswordMoves.h"
#include "Preferences.h"

#include "platform/FailureGuard.h"
#include "platform/FileNames.h"
#include "platform/LineReader.h"
#include "platform/SecretStore.h"
#include "platform/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <variant>

namespace {

using TagNames = std::array<QString, 21>;
using Member = std::variant<QString PreferenceSettings::*, int PreferenceSettings::*, qint64 PreferenceSettings::*,
                            QByteArray PreferenceSettings::*, TagNames PreferenceSettings::*>;

constexpr char kDeliveryNumber[] = "Delivery_Number=";

struct Setting {
    const char* key;
    Member member;
};

// The setting lines in the order they are written. Integers are read by
// their leading number, the page setup is Base64, the tag names fill one
// line. The last keys are newer than the rest; older readers skip them.
const Setting kSettings[] = {
    {"Font=", &PreferenceSettings::fontName},
    {"Size=", &PreferenceSettings::fontSize},
    {"Encoding=", &PreferenceSettings::defaultCharacterSet},
    {"DefaultAccount=", &PreferenceSettings::defaultAccount},
    {"DefaultList=", &PreferenceSettings::defaultList},
    {"NewDocAtStartup=", &PreferenceSettings::newDocumentAtStartup},
    {"PrinterSettings=", &PreferenceSettings::pageSetup},
    {"OptTags=", &PreferenceSettings::defaultOptionalTagNames},
    {"Recipients_Titlecase=", &PreferenceSettings::titleCaseNames},
    {"Recipients_DupCheck=", &PreferenceSettings::askOnDuplicateAddress},
    {"Extract_Recipient_Name=", &PreferenceSettings::extractRecipientName},
    {"CreateErrorReport=", &PreferenceSettings::reportRefusedImports},
    {"Delivery_Report=", &PreferenceSettings::mailDeliveryReport},
    {"Delivery_ReportType=", &PreferenceSettings::deliveryReportListsAll},
    {"Delivery_Report_ToSender=", &PreferenceSettings::deliveryReportToSender},
    {"Delivery_Report_ToOther=", &PreferenceSettings::deliveryReportToOther},
    {kDeliveryNumber, &PreferenceSettings::deliveryNumber},
    {"Sample_Text=", &PreferenceSettings::sampleText},
    {"PreviewOnDelivery=", &PreferenceSettings::previewWhileSending},
    {"Save_Connection_Log=", &PreferenceSettings::saveConnectionLog},
    {"Save_Address_List=", &PreferenceSettings::saveRecipientList},
    {"SpellCheckingAsYouType=", &PreferenceSettings::spellCheckAsYouType},
    {"ReconnectOnConnectionDrop=", &PreferenceSettings::resumeOnConnectionDrop},
    {"ReconnectOnConnectionDropDelay=", &PreferenceSettings::resumeDelay},
    {"TrustedCAFile=", &PreferenceSettings::TrustedCAFile},
    {"AllowPlaintextPassword=", &PreferenceSettings::AllowPlaintextPassword},
};

const QString kRecentDocument = QStringLiteral("\\Recent_Document=");
const QString kImportPreset = QStringLiteral("\\Import_Preset=");
const QString kImportPresetRemote = QStringLiteral("\\Import_Preset_mySQL=");
const QString kCustomHeaders = QStringLiteral("\\Custom_Headers=");
const QString kHyperlinks = QStringLiteral("\\Hyperlinks=");
const char* const kLoadPlace = "[Main] Prefs_Load (method)";
const char* const kSavePlace = "[Main] Prefs_Save (method)";

// The connection record's fourth value is the password.
constexpr qsizetype kPasswordValue = 3;

QString passwordOf(const QString& connection)
{
    const QStringList values = connection.split(u'\t');
    return values.size() > kPasswordValue ? values[kPasswordValue] : QString();
}

QString withoutPassword(const QString& connection)
{
    QStringList values = connection.split(u'\t');
    if (values.size() > kPasswordValue)
        values[kPasswordValue].clear();
    return values.join(u'\t');
}

// A tab or line end inside a value would split the line into other fields.
QString oneLine(const QString& value)
{
    return text::BlankControls(value);
}

QString fieldListForFile(const QString& fieldList)
{
    return oneLine(QString(fieldList).replace(u'\t', u'/'));
}

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray fromBase64(const QString& value)
{
    return QByteArray::fromBase64(value.toLatin1());
}

class FileText {
public:
    void line(const QString& key, const QStringList& values)
    {
        m_text += key;
        for (const QString& v : values)
            m_text += u'\t' + v;
        m_text += u'\r';
    }
    QByteArray bytes() const { return m_text.toUtf8(); }

private:
    QString m_text;
};

QStringList valuesOf(const PreferenceSettings& s, const Member& member)
{
    return std::visit(
        [&s](auto m) -> QStringList {
            const auto& value = s.*m;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, QString>)
                return {oneLine(value)};
            else if constexpr (std::is_same_v<T, QByteArray>)
                return {base64(value)};
            else if constexpr (std::is_same_v<T, TagNames>) {
                QStringList names;
                for (size_t i = 1; i < value.size(); ++i)
                    names << oneLine(value[i]);
                return names;
            } else
                return {QString::number(value)};
        },
        member);
}

// `presetPasswords`: the import presets' passwords stay in the file (no
// store has taken them yet). `deliveryNumber` is written for the record's.
QByteArray fileText(const PreferenceSettings& s, bool presetPasswords, qint64 deliveryNumber)
{
    FileText out;
    for (const Setting& setting : kSettings)
        out.line(QString::fromLatin1(setting.key), setting.key == kDeliveryNumber
                                                       ? QStringList{QString::number(deliveryNumber)}
                                                       : valuesOf(s, setting.member));
    for (const QString& path : s.RecentDocuments)
        out.line(kRecentDocument, {base64(path.toUtf8())});
    for (const ImportPresetRow& row : s.ImportPreset)
        if (row.state == u"0")
            out.line(kImportPreset, {oneLine(row.name), fieldListForFile(row.fieldList)});
    for (const RemoteImportPresetRow& row : s.ImportPreset_mySQL)
        if (row.state == u"0")
            out.line(kImportPresetRemote, {oneLine(row.name), fieldListForFile(row.fieldList),
                                           base64((presetPasswords ? row.connection : withoutPassword(row.connection))
                                                      .toUtf8())});
    for (const auto& [name, value] : s.CustomHeader)
        out.line(kCustomHeaders, {oneLine(name), oneLine(value)});
    for (const auto& [entry, link] : s.Hyperlinks)
        if (!link.isEmpty())
            out.line(kHyperlinks, {oneLine(entry), oneLine(link)});
    return out.bytes();
}

void setValue(PreferenceSettings& s, const Member& member, const QStringList& fields)
{
    const QString second = fields.value(1);
    std::visit(
        [&](auto m) {
            auto& value = s.*m;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, QString>)
                value = second;
            else if constexpr (std::is_same_v<T, QByteArray>)
                value = fromBase64(second);
            else if constexpr (std::is_same_v<T, TagNames>) {
                for (size_t i = 1; i < value.size(); ++i)
                    value[i] = fields.value(qsizetype(i));
            } else
                value = T(text::IntVal(second));
        },
        member);
}

const QHash<QString, const Setting*>& settingsByKey()
{
    static const QHash<QString, const Setting*> byKey = [] {
        QHash<QString, const Setting*> h;
        for (const Setting& setting : kSettings)
            h.insert(QString::fromLatin1(setting.key).toCaseFolded(), &setting);
        return h;
    }();
    return byKey;
}

void readLine(PreferenceSettings& s, const QString& line)
{
    const QStringList fields = line.split(u'\t');
    const QString key = fields[0];
    if (const auto it = settingsByKey().constFind(key.toCaseFolded()); it != settingsByKey().cend()) {
        setValue(s, (*it)->member, fields);
    } else if (text::Equal(key, kRecentDocument)) {
        const QString path = QString::fromUtf8(fromBase64(fields.value(1)));
        if (!path.isEmpty() && QFileInfo(path).isFile())
            s.RecentDocuments << path;
    } else if (text::Equal(key, kImportPreset)) {
        s.ImportPreset << ImportPresetRow{fields.value(1), QString(fields.value(2)).replace(u'/', u'\t')};
    } else if (text::Equal(key, kImportPresetRemote)) {
        s.ImportPreset_mySQL << RemoteImportPresetRow{fields.value(1), QString(fields.value(2)).replace(u'/', u'\t'),
                                                      QStringLiteral("0"),
                                                      QString::fromUtf8(fromBase64(fields.value(3)))};
    } else if (text::Equal(key, kCustomHeaders)) {
        s.CustomHeader << qMakePair(fields.value(1), fields.value(2));
    } else if (text::Equal(key, kHyperlinks)) {
        s.Hyperlinks << qMakePair(fields.value(1), fields.value(2));
    }
}

// The delivery number in the file now. The window and `brevora --send` each
// keep the settings they read at their start, and either may have finished
// runs since the other read them.
qint64 storedDeliveryNumber(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    LineReader lines(&file);
    QByteArrayView line;
    while (lines.next(line)) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0 && text::Equal(QString::fromUtf8(line.first(tab)), QString::fromLatin1(kDeliveryNumber)))
            return text::IntVal(QString::fromUtf8(line.sliced(tab + 1)));
    }
    return 0;
}

} // namespace

void Preferences::catchUpDeliveryNumber()
{
    deliveryNumber = std::max(deliveryNumber, storedDeliveryNumber(FilePath));
}

void Preferences::load()
{
    static_cast<PreferenceSettings&>(*this) = PreferenceSettings();
    m_fileUnread = false;
    m_presetPasswordsInFile = false;
    if (FilePath.isEmpty())
        return;
    const bool read = guarded(kLoadPlace, [this] {
        if (!QFileInfo::exists(FilePath)) {
            save();
            return;
        }
        files::UnlockForOwner(FilePath);
        QFile file(FilePath);
        if (!file.open(QIODevice::ReadOnly)) {
            m_fileUnread = true;
            errorlog::Log_Exception(QString::fromLatin1(kLoadPlace), file.errorString());
            return;
        }
        LineReader lines(&file);
        QByteArrayView line;
        while (lines.next(line))
            readLine(*this, QString::fromUtf8(line));
        if (lines.readFailed()) {
            m_fileUnread = true;
            errorlog::Log_Exception(QString::fromLatin1(kLoadPlace), file.errorString());
            return;
        }
        for (size_t i = 1; i < defaultOptionalTagNames.size(); ++i)
            if (text::Trim(defaultOptionalTagNames[i]).isEmpty())
                defaultOptionalTagNames[i] = defaultTagNames()[i];

        QList<QPair<QString, QString>> passwords;
        for (const RemoteImportPresetRow& row : ImportPreset_mySQL)
            if (const QString password = passwordOf(row.connection); !password.isEmpty())
                passwords << qMakePair(SecretStore::ImportPresetKey(row.name), password);
        // The record keeps the passwords for this session; the file loses
        // them once the store holds them.
        // Until the store holds them, a save writes them back: a store
        // that cannot be reached must not cost the user a password.
        if (!passwords.isEmpty()) {
            m_presetPasswordsInFile = true;
            storage::MovePasswordsToStore(passwords, QString::fromLatin1(kLoadPlace), [this] {
                m_presetPasswordsInFile = false;
                save();
            });
        }
    });
    // Half-read settings would be written back as if they were the user's.
    if (!read)
        m_fileUnread = true;
}

QByteArray Preferences::WithoutImportPresetPasswords(const QByteArray& fileText)
{
    return storage::WithLineFieldsChanged(fileText, [](QList<QByteArray>& fields) {
        // Bytes throughout: an old file's record is in its own 8-bit set.
        constexpr qsizetype kConnection = 3;
        if (fields.size() <= kConnection || !text::Equal(QString::fromLatin1(fields[0]), kImportPresetRemote))
            return;
        QList<QByteArray> values = QByteArray::fromBase64(fields[kConnection]).split('\t');
        if (values.size() > kPasswordValue && !values[kPasswordValue].isEmpty()) {
            values[kPasswordValue].clear();
            fields[kConnection] = values.join('\t').toBase64();
        }
    });
}

bool Preferences::save() const
{
    if (FilePath.isEmpty())
        return true;
    if (m_fileUnread) {
        errorlog::Log_Exception(QString::fromLatin1(kSavePlace),
                                QStringLiteral("Die Einstellungen wurden nicht gesichert: die Datei \"%1\" konnte "
                                               "beim Start nicht gelesen werden und bleibt, wie sie ist.")
                                    .arg(FilePath));
        return false;
    }
    bool saved = false;
    guarded(kSavePlace, [&] {
        files::UnlockForOwner(FilePath);
        QString error;
        // A number counted meanwhile by another process is never taken back.
        const qint64 number = std::max(deliveryNumber, storedDeliveryNumber(FilePath));
        saved = files::WriteAtomically(FilePath, fileText(*this, m_presetPasswordsInFile, number), &error);
        if (!saved)
            errorlog::Log_Exception(QString::fromLatin1(kSavePlace), error);
    });
    return saved;
}
