#include "ListFile.h"

#include "MailParsingLib_v1_Lite.h"
#include "OperationSupport.h"
#include "RecipientList.h"

#include "platform/FileNames.h"
#include "platform/Iconv.h"
#include "platform/Text.h"

#include <QFile>
#include <array>

namespace recipients {

namespace {

constexpr int kOptionalFields = 20;
const QString kUnsent = QStringLiteral("X");

// The file's columns in the order of the line's first 24 fields.
constexpr std::array<int, 24> kFieldColumns = [] {
    std::array<int, 24> columns{kFirstName, kLastName, kCompany, kAddress};
    for (int k = 0; k < kOptionalFields; ++k)
        columns[size_t(4 + k)] = kOptFirst + k;
    return columns;
}();

} // namespace

QString ListFileText(const RecipientList& list, int mode, const QStringList& optionalNames)
{
    QString out = QStringLiteral("Vorname\tNachname\tFirma\tE-Mail Adresse");
    for (int k = 0; k < kOptionalFields; ++k)
        out += u'\t' + text::BlankControls(optionalNames.value(k));
    out += u'\r';
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isDetailRow(row) || (mode == 1 && !list.isSelected(row)))
            continue;
        for (int column : kFieldColumns) {
            out += list.cellText(row, column);
            out += u'\t';
        }
        if (!list.isChecked(row))
            out += kUnsent;
        out += u'\r';
    }
    return out;
}

bool List_ExportAddressList(const RecipientList& list, const QString& file, const char* encoding, int mode,
                            const QStringList& optionalNames, QString* error)
{
    if (file.isEmpty())
        return true;
    // A list locked in the file manager is still the user's to update.
    files::UnlockForOwner(file);
    return files::WriteAtomically(file, charset::Encode(ListFileText(list, mode, optionalNames), encoding), error);
}

ListLoadResult List_Load(RecipientList& list, const QString& file, bool dupCheck, const char* encoding,
                         const ListLoadProgress& progress)
{
    using MailParsingLib_v1_Lite::ZapBadChars;
    const RecipientList::BusyScope busy(list);
    ListLoadResult result;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        result.error = in.errorString();
        return result;
    }
    QString content = charset::Decode(in.readAll(), encoding);
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    const QStringList lines = text::ToCR(content).split(u'\r');
    result.read = true;

    if (!dupCheck) {
        // The registry must hold exactly the rows' addresses, including
        // those of rows kept when the file is added to them.
        list.gAddressBase.clear();
        for (int row = 0; row < list.rowCount(); ++row)
            if (!list.isDetailRow(row))
                list.gAddressBase.insert(list.cellText(row, kAddress));
    }
    list.reserveRows(list.rowCount() + int(lines.size()));

    UserInteraction::current().cancelRequested = false;
    const int count = int(lines.size());
    const int fifth = count >= 5 ? count / 5 : 0;
    for (int n = 0; n < count; ++n) {
        const QStringList field = lines[n].split(u'\t');
        QString lastName = field.value(1);
        QString company = field.value(2);
        QString address = ZapBadChars(field.value(3));
        bool valid = list.Recipient_isValid(address);
        if (!valid) {
            company.clear();
            address = ZapBadChars(field.value(2));
            valid = list.Recipient_isValid(address);
            if (!valid) {
                lastName.clear();
                address = ZapBadChars(field.value(1));
                valid = list.Recipient_isValid(address);
            }
        }
        // Asking registers the address; without the check it is taken anyway.
        if (valid && !(list.Recipient_isDuplicate(address) && dupCheck)) {
            std::array<QString, kColumnCount> cells{};
            cells[kFirstName] = field.value(0);
            cells[kLastName] = lastName;
            cells[kAddress] = address;
            cells[kCompany] = company;
            // Files of older versions end after optional field 10.
            const int optionalRead = field.size() > 14 ? 20 : field.size() > 4 ? 10 : 0;
            for (int k = 0; k < optionalRead; ++k)
                cells[size_t(kOptFirst + k)] = field.value(4 + k);
            const int row = list.appendRecipient();
            list.setCells(row, cells);
            if (field.value(24) == kUnsent)
                list.setChecked(row, false);
            ++result.added;
        }
        if (fifth > 0 && (n + 1) % fifth == 0 && progress)
            progress(n + 1, count);
        if (detail::letEventsRunAndCheckCancel(n + 1)) {
            result.cancelled = true;
            break;
        }
    }
    return result;
}

} // namespace recipients
