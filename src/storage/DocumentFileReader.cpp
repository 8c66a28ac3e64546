#include "DocumentFile.h"

#include "Controls.h"
#include "DeliveryJournal.h"
#include "MailDocument.h"
#include "Preferences.h"
#include "platform/FailureGuard.h"
#include "platform/FileNames.h"
#include "platform/Iconv.h"
#include "platform/LineReader.h"
#include "platform/Text.h"
#include "platform/UserInteraction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <cstring>

using recipients::RecipientList;
using recipients::RowPicture;
namespace col = recipients;

namespace storage {

namespace {

enum class Key {
    FileVersion, ISOEncoding, DeliveryEncoding, AccountID, SMTPHost, POPHost, SMTPSSL, POPSSL, POPID,
    POPPassword, From, ReplyTo, Name, Subject, Priority, MailFormat, Encoding, Connections, GroupedBy,
    Interval, Precedence, DefaultToHeader, WindowWidth, WindowHeight, ListColumnWidths, BackgroundColor,
    OptTags, FilePane, ReturnRecept, CustomSend, PopAuth, ESMTPAuthType, LogToFile, Lines, Recipients,
    RecipientLines, Body, Style, Alignment, Sig, Recip, File, Log
};

const QHash<QByteArray, Key>& keyTable()
{
    static const QHash<QByteArray, Key> table{
        {"fileversion", Key::FileVersion}, {"isoencoding", Key::ISOEncoding},
        {"deliveryencoding", Key::DeliveryEncoding}, {"accountid", Key::AccountID},
        {"smtphost", Key::SMTPHost}, {"pophost", Key::POPHost}, {"smtpssl", Key::SMTPSSL},
        {"popssl", Key::POPSSL}, {"popid", Key::POPID}, {"poppassword", Key::POPPassword},
        {"from", Key::From}, {"replyto", Key::ReplyTo}, {"name", Key::Name}, {"subject", Key::Subject},
        {"priority", Key::Priority}, {"mailformat", Key::MailFormat}, {"encoding", Key::Encoding},
        {"connections", Key::Connections}, {"groupedby", Key::GroupedBy}, {"interval", Key::Interval},
        {"precedence", Key::Precedence}, {"defaulttoheader", Key::DefaultToHeader},
        {"windowwidth", Key::WindowWidth}, {"windowheight", Key::WindowHeight},
        {"listcolumnwidths", Key::ListColumnWidths}, {"backgroundcolor", Key::BackgroundColor},
        {"opttags", Key::OptTags}, {"filepane", Key::FilePane}, {"returnrecept", Key::ReturnRecept},
        {"customsend", Key::CustomSend}, {"popauth", Key::PopAuth}, {"esmtpauthtype", Key::ESMTPAuthType},
        {"logtofile", Key::LogToFile}, {"lines", Key::Lines}, {"recipients", Key::Recipients},
        {"recipientlines", Key::RecipientLines},
        {"/body", Key::Body}, {"/style", Key::Style}, {"/alignment", Key::Alignment}, {"/sig", Key::Sig},
        {"/recip", Key::Recip}, {"/file", Key::File}, {"/log", Key::Log}};
    return table;
}

std::optional<Key> keyOf(QByteArrayView line)
{
    // Lower-cased on the stack, since this runs for every line of the file;
    // a first field longer than the buffer is no key.
    char key[24];
    const qsizetype limit = qMin(line.size(), qsizetype(sizeof key) + 1);
    const char* const data = line.constData();
    const void* const tab = memchr(data, '\t', size_t(limit));
    const qsizetype size = tab ? static_cast<const char*>(tab) - data : line.size();
    if (size > qsizetype(sizeof key))
        return std::nullopt;
    for (qsizetype i = 0; i < size; ++i)
        key[i] = (data[i] >= 'A' && data[i] <= 'Z') ? char(data[i] + ('a' - 'A')) : data[i];
    const auto it = keyTable().constFind(QByteArray::fromRawData(key, size));
    if (it == keyTable().constEnd())
        return std::nullopt;
    return *it;
}

// The n-th tab-separated field of `line` (1 = the key), without splitting the
// whole line: a hostile line may hold millions of tabs.
QByteArray fieldOf(const QByteArray& line, int n)
{
    qsizetype from = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype tab = line.indexOf('\t', from);
        if (tab < 0)
            return {};
        from = tab + 1;
    }
    const qsizetype end = line.indexOf('\t', from);
    return end < 0 ? line.mid(from) : line.mid(from, end - from);
}

// Everything after the first tab (tabs kept).
QByteArray restOf(const QByteArray& line)
{
    const qsizetype tab = line.indexOf('\t');
    return tab < 0 ? QByteArray() : line.mid(tab + 1);
}

// Sets a pop-up index from a stored value, but only to a real item: an index
// outside the menu or on a separator leaves the control as it was.
template <typename Value>
void applyIndex(Value& control, std::span<const controls::Item> items, const QString& v)
{
    const long long index = text::IntVal(v);
    if (controls::IsSelectable(items, index))
        control = Value(index);
}

class Reader {
public:
    /// `fileSize` bounds how many recipients the file can really hold.
    Reader(MailDocument& doc, qint64 fileSize = 0) : m_doc(doc), m_fileSize(fileSize) {}

    QString decode(const QByteArray& bytes) const
    {
        return m_version == 2 ? QString::fromUtf8(bytes) : charset::Decode(bytes, charset::kSystem8Bit);
    }
    // Subject and body of a version-1 file may be in the named legacy set.
    QString decodeLegacy(const QByteArray& bytes) const
    {
        if (m_version < 2 && !m_legacy.isEmpty())
            return ISODecode(bytes, m_legacy);
        return decode(bytes);
    }

    // Applies one line; false stops reading (an attachment left unresolved).
    bool apply(Key key, const QByteArray& line);
    void addRecipient(QByteArrayView line);
    void finish();

    /// Fewer body or recipient lines arrived than the file announced.
    bool linesMissing() const;

    bool attachmentRelocated = false;
    QString missingAttachment;

private:
    bool addAttachment(const QByteArray& line);
    void reserveRecipients(long long declared);

    MailDocument& m_doc;
    qint64 m_fileSize;
    QString m_lineText; // the recipient line being read, decoded
    QStringDecoder m_utf8{QStringDecoder::Utf8, QStringConverter::Flag::Stateless};
    int m_version = 1;
    QString m_legacy;
    QString m_body;
    qsizetype m_bodyFields = 0; // CountFields(m_body, CR), kept as lines arrive
    qint64 m_bodyLines = 0;
    qint64 m_bodyLinesRead = 0;
    // The /recip lines the writer announced; -1 in files of earlier
    // versions, whose "Recipients" also counted open detail rows and rows
    // the address-list setting kept out of the file.
    qint64 m_recipientLines = -1;
    QByteArray m_style;
    std::vector<std::pair<int, Alignment>> m_alignment;
    // Whether a line came yet, rather than whether the text is empty: a
    // signature or log may begin with empty lines.
    bool m_signatureStarted = false;
    QString m_signature;
    bool m_logStarted = false;
    QString m_log;
    QString m_relocatedFolder;
    QString m_columnWidths;
};

bool Reader::apply(Key key, const QByteArray& line)
{
    const auto value = [&] { return decode(fieldOf(line, 2)); };
    const auto flag = [&] { return fieldOf(line, 2) == "1"; };
    switch (key) {
    case Key::FileVersion:
        m_version = int(text::IntVal(value()));
        break;
    case Key::ISOEncoding:
        m_legacy = value();
        break;
    case Key::DeliveryEncoding: {
        // The menu's numbers have gaps and go beyond its length (50 is
        // ISO-8859-15); sending and the window look the number up, and show
        // one they do not know as "?????".
        const long long index = text::IntVal(value());
        if (index >= 0)
            m_doc.characterSet = int(index);
        break;
    }
    case Key::AccountID: m_doc.accountId = value(); break;
    case Key::SMTPHost: m_doc.smtpHost = value(); break;
    case Key::POPHost: m_doc.popHost = value(); break;
    case Key::SMTPSSL: applyIndex(m_doc.smtpTls, controls::smtpTls(), value()); break;
    case Key::POPSSL: applyIndex(m_doc.popTls, controls::smtpTls(), value()); break;
    case Key::POPID: m_doc.userName = value(); break;
    case Key::POPPassword:
        // Older files carry the password in the clear; it is used and moves
        // to the password store at the next save.
        if (!value().isEmpty())
            m_doc.takePasswordFromOldFile(value());
        break;
    case Key::From: m_doc.senderAddress = value(); break;
    case Key::ReplyTo: m_doc.replyTo = value(); break;
    case Key::Name: m_doc.senderName = value(); break;
    case Key::Subject: m_doc.subject = decodeLegacy(fieldOf(line, 2)); break;
    case Key::Priority: applyIndex(m_doc.priority, controls::priority(), value()); break;
    case Key::MailFormat: applyIndex(m_doc.mailFormat, controls::mailFormat(), value()); break;
    case Key::Encoding: applyIndex(m_doc.attachmentEncoding, controls::attachmentEncoding(), value()); break;
    case Key::Connections: applyIndex(m_doc.connections, controls::connectionChoices(), value()); break;
    case Key::GroupedBy: m_doc.groupSizeItem = controls::IndexOfCode(controls::groupSizeItem(), text::IntVal(value())); break;
    case Key::Interval: m_doc.groupPauseItem = controls::IndexOfCode(controls::groupPauseItem(), text::IntVal(value())); break;
    case Key::Precedence: applyIndex(m_doc.precedence, controls::precedence(), value()); break;
    case Key::DefaultToHeader: m_doc.defaultToHeader = value(); break;
    case Key::WindowWidth: m_doc.windowWidth = int(qBound(0LL, text::IntVal(value()), 100000LL)); break;
    case Key::WindowHeight: m_doc.windowHeight = int(qBound(0LL, text::IntVal(value()), 100000LL)); break;
    // Read as it would be written, so that a damaged value is the same
    // (ignored) the next time too.
    case Key::ListColumnWidths: m_columnWidths = text::BlankControls(value()); break;
    case Key::BackgroundColor:
        for (int i = 0; i < 3; ++i)
            m_doc.backgroundColor[size_t(i)] = int(qBound(0LL, text::IntVal(decode(fieldOf(line, i + 2))), 255LL));
        break;
    case Key::OptTags:
        for (size_t i = 1; i < m_doc.optionalTagNames.size(); ++i) {
            const QString name = text::BlankControls(decode(fieldOf(line, int(i) + 1)));
            // A blank name would be the tag "[]", which every "[]" of the
            // texts would take for itself.
            m_doc.optionalTagNames[i] =
                text::Trim(name).isEmpty() ? PreferenceSettings::defaultTagNames()[i] : name;
        }
        break;
    case Key::FilePane: m_doc.attachmentsShown = flag(); break;
    case Key::ReturnRecept: m_doc.returnReceipt = flag(); break;
    case Key::CustomSend: m_doc.personalised = flag(); break;
    case Key::PopAuth: {
        const QString v = value();
        m_doc.authentication = (v == u"1" || v == u"2" || v == u"3") ? Authentication(v.toInt()) : Authentication::None;
        break;
    }
    case Key::ESMTPAuthType: applyIndex(m_doc.smtpAuthMechanism, controls::smtpAuthMechanism(), value()); break;
    case Key::LogToFile: m_doc.logToFile = flag(); break;
    case Key::Lines: m_bodyLines = qMax(0LL, text::IntVal(value())); break;
    // The rows are counted as they come; the declared count only sizes the list.
    case Key::Recipients: reserveRecipients(text::IntVal(value())); break;
    case Key::RecipientLines: m_recipientLines = qMax(0LL, text::IntVal(value())); break;
    case Key::Body: {
        ++m_bodyLinesRead;
        QString part = decodeLegacy(restOf(line));
        part.replace(QChar(0), u' ');
        m_body += part;
        if (m_bodyFields == 0 && !m_body.isEmpty())
            m_bodyFields = 1;
        if (m_bodyFields < m_bodyLines) {
            m_body += u'\r';
            m_bodyFields = qMax<qsizetype>(m_bodyFields, 1) + 1;
        }
        break;
    }
    case Key::Style: {
        const QByteArray hex = line.mid(7);
        m_style = QByteArray::fromHex(hex.left(hex.size() & ~qsizetype(1)));
        break;
    }
    case Key::Alignment: {
        qsizetype from = line.indexOf('\t');
        while (from >= 0) {
            const qsizetype next = line.indexOf('\t', from + 1);
            const QByteArray item = line.mid(from + 1, next < 0 ? -1 : next - from - 1);
            const qsizetype comma = item.indexOf(',');
            if (comma >= 0) {
                bool okLine = false;
                bool okCode = false;
                const int n = item.left(comma).trimmed().toInt(&okLine);
                const int code = item.mid(comma + 1).trimmed().toInt(&okCode);
                if (okLine && okCode && n >= 0 && n < m_bodyLines && (code == 2 || code == 3))
                    m_alignment.emplace_back(n, Alignment(code));
            }
            from = next;
        }
        break;
    }
    case Key::Sig:
        if (m_signatureStarted)
            m_signature += u'\r';
        m_signatureStarted = true;
        m_signature += decode(restOf(line));
        break;
    case Key::Recip: addRecipient(QByteArrayView(line)); break;
    case Key::File: return addAttachment(line);
    case Key::Log:
        if (m_logStarted)
            m_log += u'\r';
        m_logStarted = true;
        m_log += decode(restOf(line));
        break;
    }
    return true;
}

bool Reader::linesMissing() const
{
    return m_bodyLinesRead < m_bodyLines || m_doc.recipientList.rowCount() < m_recipientLines;
}

void Reader::reserveRecipients(long long declared)
{
    // A recipient line takes at least "/recip" and a line end, so a file
    // claiming more rows than that cannot make the list reserve more.
    const long long possible = m_fileSize / 7 + 1;
    const long long rows = qMin(declared, possible);
    RecipientList& list = m_doc.recipientList;
    if (rows <= list.rowCount())
        return;
    list.reserveRows(int(rows));
    list.gAddressBase.reserve(int(rows));
    // A UTF-8 byte never decodes to more than one UTF-16 unit, so the file's
    // size bounds the text of its rows; a kilobyte a row bounds a file that
    // is mostly something else. Reserved pages cost nothing until written.
    list.reserveText(qMin<qint64>(m_fileSize, rows * 1024));
}

void Reader::addRecipient(QByteArrayView raw)
{
    // The line is decoded once, into a buffer kept from line to line; the
    // cells are views into it, and the list copies them into its row storage
    // in one pass: a line allocates no string of its own.
    QStringView line;
    if (m_version == 2) {
        if (m_lineText.size() < raw.size())
            m_lineText.resize(raw.size());
        m_utf8.resetState();
        QChar* const begin = m_lineText.data();
        line = QStringView(begin, m_utf8.appendToBuffer(begin, raw));
        // Valid UTF-8 has one decoding; invalid bytes take the library's
        // usual path so that their replacement stays as it always was.
        if (m_utf8.hasError()) {
            m_lineText = QString::fromUtf8(raw);
            line = m_lineText;
        }
    } else {
        m_lineText = decode(raw.toByteArray());
        line = m_lineText;
    }
    // The 29 fields of a recipient line, without splitting further. Fields
    // are short, so a plain scan beats a library search call per field.
    std::array<QStringView, 30> field{};
    const QChar* from = line.constData();
    const QChar* const end = from + line.size();
    for (int f = 1; f <= 29; ++f) {
        const QChar* tab = from;
        while (tab != end && *tab != u'\t')
            ++tab;
        field[size_t(f)] = QStringView(from, tab);
        if (tab == end)
            break;
        from = tab + 1;
    }
    std::array<QStringView, col::kColumnCount> cells{};
    cells[col::kFirstName] = field[2];
    cells[col::kAddress] = field[3];
    for (int c = col::kOptFirst; c <= col::kReserved; ++c)
        cells[size_t(c)] = field[size_t(c) + 1];
    cells[col::kDetailText] = field[26];
    cells[col::kStatus] = field[27];
    cells[col::kLastName] = field[28];
    cells[col::kCompany] = field[29];

    RecipientList& list = m_doc.recipientList;
    const int row = list.appendRecipient();
    list.setCells(row, cells);
    list.setChecked(row, field[4] == u"1" || field[4].isEmpty());
    // The field as read: the blanks the cell gets for control characters
    // cannot make it equal to either status or stop it from being one.
    const col::RowStatus status = col::StatusOf(field[27]);
    list.setPicture(row, status == col::RowStatus::Sent     ? RowPicture::IconSent
                         : status == col::RowStatus::Failed ? RowPicture::IconStop
                                                            : RowPicture::IconRecipient);
    list.gAddressBase.insert(list.cellText(row, col::kAddress));
}

bool Reader::addAttachment(const QByteArray& line)
{
    const QString name = decode(fieldOf(line, 2));
    const QString path = QString::fromUtf8(QByteArray::fromBase64(fieldOf(line, 3)));
    const auto isFile = [](const QString& p) { return !p.isEmpty() && QFileInfo(p).isFile(); };
    QString found;
    if (isFile(path))
        found = path;
    else if (!name.isEmpty()) {
        const QString candidate = m_relocatedFolder.isEmpty() ? name : QDir(m_relocatedFolder).filePath(name);
        if (isFile(candidate))
            found = candidate;
    }
    if (found.isEmpty()) {
        Alert alert;
        alert.objectName = QStringLiteral("Dlg_AlertFileNotFound");
        alert.title = QStringLiteral("Achtung");
        alert.text = QStringLiteral("Die beigefügte Datei '%' kann nicht gefunden werden.").replace(u'%', name);
        alert.buttons = {QStringLiteral("Suchen ..."), QStringLiteral("Abbrechen")};
        alert.defaultButton = 1;
        if (UserInteraction::current().ask(alert) == 0) {
            const QString chosen = UserInteraction::current().chooseFile(
                QStringLiteral("Wo ist \"") + name + QStringLiteral("\"?"));
            if (isFile(chosen)) {
                found = chosen;
                m_relocatedFolder = QFileInfo(chosen).absolutePath();
                attachmentRelocated = true;
            }
        }
        if (found.isEmpty()) {
            missingAttachment = alert.text;
            return false;
        }
    }
    m_doc.addAttachment(name, found);
    return true;
}

void Reader::finish()
{
    if (!text::Trim(m_columnWidths).isEmpty())
        m_doc.columnWidths = NormaliseColumnWidths(m_columnWidths);
    m_doc.body = m_body;
    // Alignment lines were checked against the declared line count; the body
    // that arrived may be shorter, and a line it lacks has no alignment.
    const int bodyLines = text::CountFields(m_body, QStringLiteral("\r"));
    std::erase_if(m_alignment, [bodyLines](const auto& entry) { return entry.first >= bodyLines; });
    m_doc.bodyStyle = m_doc.mailFormat == MailFormat::StyledText ? m_style : QByteArray();
    m_doc.bodyAlignment = m_doc.mailFormat == MailFormat::StyledText ? m_alignment : decltype(m_alignment){};
    m_doc.signature = m_signature;
    m_doc.logText = m_log;
    // A received document could otherwise mail a local file without the
    // user ever seeing the attachment list.
    if (!m_doc.attachments.empty())
        m_doc.attachmentsShown = true;
}

// True when the start of the file holds at least one line of a document.
bool looksLikeDocument(QFile& file)
{
    const QByteArray head = file.peek(64 * 1024);
    if (head.isEmpty())
        return true; // an empty file is an empty document
    LineReader lines(head);
    QByteArray line;
    while (lines.next(line))
        if (keyOf(line))
            return true;
    return false;
}

} // namespace

QString ISODecode(const QByteArray& text, const QString& charsetName)
{
    static const char* const known[] = {
        "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6", "ISO-8859-7",
        "ISO-8859-8", "ISO-8859-9", "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-2022-JP", "ISO-2022-CN",
        "ISO-2022-KR", "GB2312", "HZ-GB-2312", "X-EUC-TW", "Big5", "Shift_JIS", "us-ascii"};
    for (const char* name : known) {
        if (!text::Equal(charsetName, QString::fromLatin1(name)))
            continue;
        // glibc names a few of these differently.
        const char* iconvName = name;
        if (qstrcmp(name, "X-EUC-TW") == 0)
            iconvName = "EUC-TW";
        else if (qstrcmp(name, "HZ-GB-2312") == 0)
            iconvName = "GB2312"; // no HZ converter; its plain text is GB2312's ASCII
        bool ok = false;
        const QString decoded = charset::Decode(text, iconvName, &ok);
        if (ok)
            return decoded;
    }
    return charset::Decode(text, charset::kSystem8Bit);
}

QString NormaliseColumnWidths(const QString& value)
{
    QString widths = value;
    widths.replace(u'*', QStringLiteral("146"));
    if (widths.count(u',') + 1 == 14)
        widths += QStringLiteral(",180,180,180,180,180,180,180,180,180,180,0,0,0");
    if (widths.count(u',') + 1 == 24)
        widths += QStringLiteral(",0,0,0");
    return widths;
}

namespace {

LoadResult readDocumentFile(MailDocument& doc, const Progress& progress)
{
    LoadResult result;
    const QString name = QFileInfo(doc.filePath).fileName();
    QFile file(doc.filePath);
    // Not a folder, and not a pipe or device, whose opening would wait for
    // a writer that never comes.
    if (!QFileInfo(doc.filePath).isFile() || !file.open(QIODevice::ReadOnly)) {
        result.message = QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.").arg(name);
        return result;
    }
    if (!looksLikeDocument(file)) {
        result.message = QStringLiteral("Die Datei \"%1\" ist kein Brevora-Mailer-Dokument.").arg(name);
        return result;
    }

    doc.recipientList.clearRows();
    doc.recipientList.gAddressBase.clear();
    doc.body.clear();
    doc.logText.clear();

    // A byte-order mark (left by an editor) would hide the first key, the
    // version, and the file would be read in the wrong character set.
    if (file.peek(3) == "\xEF\xBB\xBF")
        file.skip(3);
    const qint64 total = file.size();
    Reader reader(doc, total);
    LineReader lines(&file);
    QByteArrayView line;
    qint64 count = 0;
    while (lines.next(line)) {
        if (progress && ++count % 1000 == 0 && !progress(lines.position(), total)) {
            result.cancelled = true;
            return result;
        }
        const std::optional<Key> key = keyOf(line);
        if (!key)
            continue;
        // Recipient lines, nearly all of a large file, are read in place;
        // the few other lines get a copy of their own.
        if (*key == Key::Recip) {
            reader.addRecipient(line);
            continue;
        }
        if (!reader.apply(*key, line.toByteArray())) {
            // An attachment left unresolved stops reading: later lines stay out.
            result.cancelled = true;
            result.message = reader.missingAttachment;
            break;
        }
    }
    if (lines.readFailed()) {
        result.message = QStringLiteral("Die Datei \"%1\" konnte nicht vollständig gelesen werden.").arg(name);
        return result;
    }
    // Every line written ends with its line end, so a file that stops inside
    // one was cut off (an interrupted copy, a full disk): rows may be missing
    // and the last one may be cut short.
    if (!result.cancelled && lines.endedInsideLine())
        result.warning = QStringLiteral("Die Datei \"%1\" endet mitten in einer Zeile und ist vermutlich "
                                        "unvollständig. Prüfen Sie die Empfänger, bevor Sie das Dokument "
                                        "sichern oder versenden.")
                             .arg(name);
    // Cut off at a line end: the lines it announced are not all there.
    else if (!result.cancelled && reader.linesMissing())
        result.warning = QStringLiteral("Die Datei \"%1\" enthält weniger Zeilen, als sie ankündigt, und ist "
                                        "vermutlich unvollständig. Prüfen Sie die Empfänger, bevor Sie das "
                                        "Dokument sichern oder versenden.")
                             .arg(name);
    doc.fileCutOff = !result.warning.isEmpty();
    reader.finish();
    doc.notePasswordKeyStored();
    doc.unsavedChanges = reader.attachmentRelocated;
    doc.fileLocked = files::IsLocked(doc.filePath);
    result.ok = true;
    return result;
}

} // namespace

LoadResult loadDocument(MailDocument& doc, const Progress& progress)
{
    LoadResult result;
    if (!guarded("[Dlg_Mail] OpenMailFile (method)", [&] { result = readDocumentFile(doc, progress); }))
        result.message = QStringLiteral("Das Dokument konnte wegen eines internen Fehlers nicht geöffnet werden.");
    // Statuses of a run that ended before the document was saved.
    if (result.ok)
        DeliveryJournal::Apply(doc);
    return result;
}

} // namespace storage
