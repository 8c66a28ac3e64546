#include "ListFile.h"

#include "AddressCleaning.h"
#include "OperationSupport.h"
#include "RecipientList.h"

#include "platform/FileNames.h"
#include "platform/Iconv.h"
#include "platform/Text.h"

#include <QFile>
#include <algorithm>
#include <array>

namespace recipients {

namespace {

constexpr int kOptionalFields = kOptLast - kOptFirst + 1;
const QString kUnsent = QStringLiteral("X");
// The columns a line holds, ahead of the send flag.
constexpr int kColumnFields = 4 + kOptionalFields;
// The fields of a line that are read: the columns and the send flag.
constexpr int kLineFields = kColumnFields + 1;

// The file's columns in the order of the line's fields.
constexpr std::array<int, kColumnFields> kFieldColumns = [] {
    std::array<int, kColumnFields> columns{kFirstName, kLastName, kCompany, kAddress};
    for (int k = 0; k < kOptionalFields; ++k)
        columns[size_t(4 + k)] = kOptFirst + k;
    return columns;
}();

} // namespace

QString ListFileText(const RecipientList& list, int mode, const OptionalFieldNames& optionalNames)
{
    static_assert(std::tuple_size_v<OptionalFieldNames> == kOptionalFields + 1);
    QString out = QStringLiteral("Vorname\tNachname\tFirma\tE-Mail Adresse");
    for (int k = 1; k <= kOptionalFields; ++k)
        out += u'\t' + text::BlankControls(optionalNames[size_t(k)]);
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
                            const OptionalFieldNames& optionalNames, QString* error)
{
    if (file.isEmpty())
        return true;
    // A list locked in the file manager is still the user's to update.
    files::UnlockForOwner(file);
    return files::WriteAtomically(file, charset::Encode(ListFileText(list, mode, optionalNames), encoding), error);
}

namespace {

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The line starting at `from`, which is moved past its end (CR, LF or CR LF).
QStringView nextLine(QStringView text, qsizetype& from)
{
    const QChar* const begin = text.constData() + from;
    const QChar* const end = text.constData() + text.size();
    const QChar* stop = begin;
    while (stop != end && !isLineEnd(*stop))
        ++stop;
    from = stop - text.constData();
    if (stop != end)
        from += (*stop == u'\r' && stop + 1 != end && stop[1] == u'\n') ? 2 : 1;
    return QStringView(begin, stop);
}

// Lines of `text` the way nextLine() finds them, counting the (possibly
// empty) piece after the last line end.
int countLines(QStringView text)
{
    int lines = 1;
    for (qsizetype from = 0; from < text.size();) {
        const QStringView line = nextLine(text, from);
        if (line.constData() + line.size() != text.constData() + text.size())
            ++lines;
    }
    return lines;
}

// Splits `line` at its tabs into `field`; returns how many fields the line
// has, stopping to count once it has more than `field` can hold. The last
// field kept runs to the next tab.
int splitFields(QStringView line, std::array<QStringView, kLineFields>& field)
{
    field.fill(QStringView());
    const QChar* from = line.constData();
    const QChar* const end = from + line.size();
    for (int f = 0; f < kLineFields; ++f) {
        const QChar* tab = from;
        while (tab != end && *tab != u'\t')
            ++tab;
        field[size_t(f)] = QStringView(from, tab);
        if (tab == end)
            return f + 1;
        from = tab + 1;
    }
    return kLineFields + 1;
}

} // namespace

ListLoadResult List_Load(RecipientList& list, const QString& file, bool dupCheck, const char* encoding,
                         const ListLoadProgress& progress)
{
    using recipients::ZapBadChars;
    const RecipientList::BusyScope busy(list);
    ListLoadResult result;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        result.error = in.errorString();
        return result;
    }
    // The lines and their fields are views into the decoded file, and the
    // list copies a line's cells into its row storage in one pass: a line
    // allocates no strings of its own beyond the address being cleaned.
    const QString content = charset::Decode(in.readAll(), encoding);
    QStringView text(content);
    if (text.startsWith(QChar(0xFEFF)))
        text = text.sliced(1);
    const int count = countLines(text);
    result.read = true;

    if (!dupCheck) {
        // The registry must hold exactly the rows' addresses, including
        // those of rows kept when the file is added to them.
        list.registerAllAddresses();
    }
    // Only a line with an address becomes a row: a file of empty lines must
    // not reserve room for millions of rows.
    const int rows = int(std::min<qsizetype>(count, text.count(u'@')));
    list.reserveRows(list.rowCount() + rows);
    list.gAddressBase.reserve(list.gAddressBase.size() + rows);
    // A row's cells are parts of its line, joined by the row's own tabs.
    // Reserved pages cost nothing until written.
    list.reserveText(text.size() + qsizetype(rows) * (kColumnCount - 2));

    UserInteraction::current().cancelRequested = false;
    const int fifth = count >= 5 ? count / 5 : 0;
    std::array<QStringView, kLineFields> field;
    qsizetype from = 0;
    for (int n = 0; n < count; ++n) {
        const int fields = splitFields(nextLine(text, from), field);
        QStringView lastName = field[1];
        QStringView company = field[2];
        QString address = ZapBadChars(field[3].toString());
        bool valid = list.Recipient_isValid(address);
        if (!valid) {
            company = {};
            address = ZapBadChars(field[2].toString());
            valid = list.Recipient_isValid(address);
            if (!valid) {
                lastName = {};
                address = ZapBadChars(field[1].toString());
                valid = list.Recipient_isValid(address);
            }
        }
        // Asking registers the address; without the check it is taken anyway.
        if (valid && !(list.Recipient_isDuplicate(address) && dupCheck)) {
            std::array<QStringView, kColumnCount> cells{};
            cells[kFirstName] = field[0];
            cells[kLastName] = lastName;
            cells[kAddress] = address;
            cells[kCompany] = company;
            // Files of older versions end after optional field 10.
            const int optionalRead = fields > 14 ? kOptionalFields : fields > 4 ? 10 : 0;
            for (int k = 0; k < optionalRead; ++k)
                cells[size_t(kOptFirst + k)] = field[size_t(4 + k)];
            const int row = list.appendRecipient();
            list.setCells(row, cells);
            if (field[kLineFields - 1] == kUnsent)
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
