#include "DocumentFile.h"

#include "Controls.h"
#include "DeliveryJournal.h"
#include "MailDocument.h"
#include "Preferences.h"
#include "platform/FailureGuard.h"
#include "platform/FileNames.h"
#include "platform/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <cerrno>
#include <cstring>

using recipients::RecipientList;
namespace col = recipients;

namespace storage {

namespace {



class LineWriter {
public:
    explicit LineWriter(QByteArray& out) : m_out(out) {}

    // A single-line value: tabs and line ends would split it, so they become blanks.
    void value(const char* key, const QString& v)
    {
        m_out += key;
        m_out += '\t';
        m_out += text::BlankControls(v).toUtf8();
        m_out += '\r';
    }
    void number(const char* key, long long v) { value(key, QString::number(v)); }
    void flag(const char* key, bool on) { value(key, on ? QStringLiteral("1") : QStringLiteral("0")); }

    // One section line per text line; tabs inside the text are kept.
    void textLines(const char* key, const QString& text)
    {
        const QString cr = text::ToCR(text);
        qsizetype from = 0;
        for (;;) {
            const qsizetype end = cr.indexOf(u'\r', from);
            m_out += key;
            m_out += '\t';
            m_out += QStringView(cr).mid(from, end < 0 ? -1 : end - from).toUtf8();
            m_out += '\r';
            if (end < 0)
                break;
            from = end + 1;
        }
    }

    void raw(const QByteArray& line)
    {
        m_out += line;
        m_out += '\r';
    }

private:
    QByteArray& m_out;
};

// The fields of a recipient line in file order; 0 stands for the send flag.
constexpr int kRecipientFields[] = {
    col::kFirstName, col::kAddress, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
    col::kReserved, col::kDetailText, col::kStatus, col::kLastName, col::kCompany};
static_assert(std::size(kRecipientFields) == 28 && col::kOptLast == 23);

// The recipient line of `row`, appended to `out` with its line end. A list of
// 100,000 recipients has millions of cells, so the line is encoded straight
// from the list's own text into `out` after one size check, with no copy of
// any cell.
void appendRecipientLine(QByteArray& out, const RecipientList& list, int row)
{
    std::array<QStringView, std::size(kRecipientFields)> cells;
    qsizetype bound = 7; // "/recip" and the CR
    for (size_t i = 0; i < cells.size(); ++i) {
        if (kRecipientFields[i] != 0)
            cells[i] = list.cellText(row, kRecipientFields[i]);
        bound += 2 + cells[i].size() * 3; // a tab, then the flag or at most 3 bytes per UTF-16 unit
    }
    const char flag = list.isChecked(row) ? '1' : '0';
    const qsizetype at = out.size();
    out.resize(at + bound);
    char* p = out.data() + at;
    std::memcpy(p, "/recip", 6);
    p += 6;
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    for (size_t i = 0; i < cells.size(); ++i) {
        *p++ = '\t';
        if (kRecipientFields[i] == 0)
            *p++ = flag;
        else
            p = utf8.appendToBuffer(p, cells[i]);
    }
    *p++ = '\r';
    out.truncate(p - out.constData());
    if (!utf8.hasError())
        return;
    // A lone surrogate: the encoder writes U+FFFD where toUtf8() writes "?".
    // Files written before keep their bytes, so this rare line takes the old way.
    out.truncate(at);
    out += "/recip";
    for (size_t i = 0; i < cells.size(); ++i) {
        out += '\t';
        if (kRecipientFields[i] == 0)
            out += flag;
        else
            out += cells[i].toUtf8();
    }
    out += '\r';
}

int saveErrorNumber(int error)
{
    switch (error) {
    case ENOENT:
        return 101;
    case ENOMEM:
        return 103;
    case EBUSY:
    case ETXTBSY:
        return 104;
    case ENAMETOOLONG:
    case EINVAL:
        return 105;
    default:
        return 102;
    }
}

void writeKeyLines(LineWriter& w, const MailDocument& doc, const QString& body, int recipientLines)
{
    w.value("FileVersion", QStringLiteral("2"));
    w.value("ISOEncoding", QStringLiteral("UTF8"));
    w.number("DeliveryEncoding", doc.characterSet);
    w.value("AccountID", doc.accountId);
    w.value("SMTPHost", doc.smtpHost);
    w.value("POPHost", doc.popHost);
    w.number("SMTPSSL", int(doc.smtpTls));
    w.number("POPSSL", int(doc.popTls));
    w.value("POPID", doc.userName);
    // The secret lives in the password store; only a password from an older
    // file stays here until the store has accepted it.
    w.value("POPPassword", doc.passwordKeptInFile());
    w.value("From", doc.senderAddress);
    w.value("ReplyTo", doc.replyTo);
    w.value("Name", doc.senderName);
    w.value("Subject", doc.subject);
    w.number("Priority", doc.priority);
    w.number("MailFormat", int(doc.mailFormat));
    w.number("Encoding", int(doc.attachmentEncoding));
    w.number("Connections", doc.connections);
    const auto codeOf = [](std::span<const controls::Item> items, int index) {
        return index >= 0 && size_t(index) < items.size() ? items[size_t(index)].code : 0;
    };
    w.number("GroupedBy", codeOf(controls::groupSizeItem(), doc.groupSizeItem));
    w.number("Interval", codeOf(controls::groupPauseItem(), doc.groupPauseItem));
    w.number("Precedence", doc.precedence);
    w.value("DefaultToHeader", doc.defaultToHeader);
    w.number("WindowWidth", doc.windowWidth);
    w.number("WindowHeight", doc.windowHeight);
    w.value("ListColumnWidths", doc.columnWidths);
    w.raw("BackgroundColor\t" + QByteArray::number(doc.backgroundColor[0]) + '\t'
          + QByteArray::number(doc.backgroundColor[1]) + '\t' + QByteArray::number(doc.backgroundColor[2]));
    QByteArray tags = "OptTags";
    for (size_t i = 1; i < doc.optionalTagNames.size(); ++i)
        tags += '\t' + text::BlankControls(doc.optionalTagNames[i]).toUtf8();
    w.raw(tags);
    w.flag("FilePane", doc.attachmentsShown);
    w.flag("ReturnRecept", doc.returnReceipt);
    w.flag("CustomSend", doc.personalised);
    w.number("PopAuth", int(doc.authentication));
    w.number("ESMTPAuthType", int(doc.smtpAuthMechanism));
    w.flag("LogToFile", doc.logToFile);
    w.number("Lines", text::CountFields(body, QStringLiteral("\r")));
    // The rows written as /recip lines, so that a reader can tell a file
    // cut off at a line end from a whole one.
    w.number("Recipients", recipientLines);
    w.number("RecipientLines", recipientLines);

}

} // namespace

QByteArray KeyLines(const MailDocument& doc)
{
    QByteArray out;
    LineWriter w(out);
    writeKeyLines(w, doc, text::ToCR(doc.body), doc.recipientList.recipientCount());
    return out;
}

QString SaveErrorMessage(int errorNumber, const QString& folder)
{
    QString reason;
    switch (errorNumber) {
    case 100: reason = QStringLiteral("Reason: File does not exist."); break;
    case 101: reason = QStringLiteral("Reason: File not found."); break;
    case 103: reason = QStringLiteral("Reason: Not enough memory."); break;
    case 104: reason = QStringLiteral("Reason: File is in use."); break;
    case 105: reason = QStringLiteral("Reason: File name invalid."); break;
    default:
        reason = QStringLiteral("Reason: Destination directory '") + QString(folder).remove(u'\\')
            + QStringLiteral("' has wrong privileges or is set as Read Only. Please repair privileges on your "
                             "computer or set this folder as Read/Write.");
    }
    return QStringLiteral("Error ") + QString::number(errorNumber) + QStringLiteral(" Unable to save file.\r\r")
        + reason;
}

namespace {

SaveResult writeDocumentFile(MailDocument& doc, const Preferences& prefs, const Progress& progress)
{
    SaveResult result;
    if (doc.filePath.isEmpty())
        return result;
    doc.fileLocked = files::IsLocked(doc.filePath);
    if (doc.fileLocked) {
        result.locked = true;
        result.message = QStringLiteral("Kann nicht Datei sichern. [Read only]");
        return result;
    }
    // An older file's clear password moves before writing: a store that
    // answers at once lets this very save leave it out. A password the user
    // gave goes to the store only once the document is saved.
    const bool movedBeforeWriting = !doc.passwordKeptInFile().isEmpty();
    if (movedBeforeWriting)
        doc.storePassword();

    const QString body = text::ToCR(doc.body);
    const QString signature = text::ToCR(doc.signature);
    const QString log = text::ToCR(doc.logText);
    const RecipientList& list = doc.recipientList;

    // The file is written in blocks as the lines are encoded: a list of
    // 100,000 recipients would otherwise be held a second time, as one large
    // array, before the first byte goes out. QSaveFile keeps it atomic: until
    // commit() nothing replaces the old file, and a cancelled or failed save
    // discards what was written.
    constexpr qsizetype kBlock = 1 << 20;
    QSaveFile file(doc.filePath);
    errno = 0;
    // Unbuffered: a buffered tail that the final flush cannot write would
    // not make commit() fail, and a cut-off file would replace the old one.
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    int error = written ? 0 : errno;
    QByteArray out;
    const auto flush = [&] {
        if (written && file.write(out) != out.size()) {
            written = false;
            error = errno;
        }
        out.truncate(0);
    };
    if (written) {
        out.reserve(qMin(kBlock, 4096 + qsizetype(list.rowCount()) * 256) + body.size() * 2 + signature.size() * 2);
        LineWriter w(out);
        writeKeyLines(w, doc, body, prefs.saveRecipientList == 1 ? list.recipientCount() : 0);

        if (!body.isEmpty())
            w.textLines("/body", body);
        if (doc.mailFormat == MailFormat::StyledText) {
            if (!doc.bodyStyle.isEmpty())
                w.raw("/style\t" + doc.bodyStyle.toHex().toUpper());
            QByteArray alignment = "/alignment";
            for (const auto& [line, code] : doc.bodyAlignment)
                if (code == Alignment::Centre || code == Alignment::Right)
                    alignment += '\t' + QByteArray::number(line) + ',' + QByteArray::number(int(code));
            w.raw(alignment);
        }
        if (!signature.isEmpty())
            w.textLines("/sig", signature);
        if (prefs.saveRecipientList == 1) {
            for (int row = 0; row < list.rowCount() && written; ++row) {
                if (!list.isDetailRow(row))
                    appendRecipientLine(out, list, row);
                if (out.size() >= kBlock)
                    flush();
                if (progress && row % 1000 == 999 && !progress(row, list.rowCount()))
                    return result; // not committed: the old file stays
            }
        }
        for (const AttachmentRow& row : doc.attachments)
            w.raw("/file\t" + text::BlankControls(row.name).toUtf8() + '\t' + row.file.toUtf8().toBase64());
        if (prefs.saveConnectionLog == 1 && !log.isEmpty())
            w.textLines("/log", log);
        flush();
        if (written && !file.commit()) {
            written = false;
            error = errno;
        }
    }
    if (!written) {
        file.cancelWriting();
        result.errorNumber = saveErrorNumber(error);
        result.message = SaveErrorMessage(result.errorNumber, QFileInfo(doc.filePath).absolutePath());
        return result;
    }
    doc.unsavedChanges = false;
    doc.fileCutOff = false;
    // Once per save: a move begun above may still await the store's answer.
    if (!movedBeforeWriting)
        doc.storePassword();
    result.ok = true;
    return result;
}

} // namespace

SaveResult saveDocument(MailDocument& doc, const Preferences& prefs, const Progress& progress)
{
    SaveResult result;
    // A failure half-way leaves the file as it was (it is written under a
    // temporary name); the error log has its kind, the user a sentence.
    if (!guarded("[Dlg_Mail] SaveMailFile (method)", [&] { result = writeDocumentFile(doc, prefs, progress); }))
        result.message = QStringLiteral("Das Dokument konnte wegen eines internen Fehlers nicht gesichert werden. "
                                        "Die Datei ist unverändert.");
    // The file now holds every status the journal kept.
    if (result.ok)
        DeliveryJournal::Remove(doc.filePath);
    return result;
}

QString ProposedSaveName(const QString& subject, const QString& windowTitle)
{
    if (!text::Trim(subject).isEmpty())
        return text::Trim(subject);
    QString title = text::NthField(windowTitle, QStringLiteral(" | "), 1);
    title = text::NthField(title, QStringLiteral(" ["), 1);
    if (!title.isEmpty() && !text::Contains(title, QStringLiteral("ohne Titel")))
        return title;
    return QStringLiteral("ohne Titel");
}

} // namespace storage
