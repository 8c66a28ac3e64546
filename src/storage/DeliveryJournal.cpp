#include "DeliveryJournal.h"

#include "MailDocument.h"
#include "platform/Text.h"
#include "recipients/RecipientList.h"

#include <QFileInfo>
#include <QHash>

#include <optional>

#include <unistd.h>

namespace storage {

namespace {
constexpr qint64 kSyncIntervalMs = 1000;
const QString kReset = QStringLiteral("Reset");

// A recipient row whose status a journal line records.
bool hasFinalStatus(const recipients::RecipientList& list, int row)
{
    if (list.isDetailRow(row))
        return false;
    const recipients::RowStatus status = list.rowStatus(row);
    return status == recipients::RowStatus::Sent || status == recipients::RowStatus::Failed;
}

// The first line of a journal: the document file as the run found it, by
// its size and the time it was last written. A journal whose file has been
// replaced since (another document copied over it after a crash, or after
// "Nicht sichern") is not a record of the file there now.
QByteArray documentLine(const QString& documentPath)
{
    const QFileInfo info(documentPath);
    const qint64 size = info.exists() ? info.size() : -1;
    const qint64 written = info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
    return "Document\t" + QByteArray::number(size) + '\t' + QByteArray::number(written) + '\n';
}

bool isDocumentLine(const QByteArray& line)
{
    return line.startsWith("Document\t");
}

void syncToDisk(QFile& file)
{
    if (file.isOpen())
        ::fdatasync(file.handle());
}

// The row a journal line means: the row it names when that row still holds
// the address (a document just opened has no detail rows, so the recipient
// position written is the row). Otherwise the list changed between the
// run and its last save, and the line goes to the row with the address
// nearest before the named one that no other line has taken, so two
// recipients sharing an address are not both taken for one. The address
// index is built only then, so a long journal stays linear.
class RowFinder {
public:
    explicit RowFinder(const recipients::RecipientList& list) : m_list(list) {}

    int find(int row, const QString& address)
    {
        using recipients::kAddress;
        if (row >= 0 && row < m_list.rowCount() && !m_list.isDetailRow(row)
            && text::Equal(m_list.cell(row, kAddress), address))
            return take(row, row);
        if (m_byAddress.isEmpty()) {
            for (int r = 0; r < m_list.rowCount(); ++r)
                if (!m_list.isDetailRow(r))
                    m_byAddress[m_list.cell(r, kAddress).toCaseFolded()].append(r);
        }
        const QList<int> candidates = m_byAddress.value(address.toCaseFolded());
        int best = -1;
        for (int r : candidates) {
            if (!isFreeFor(r, row))
                continue;
            if (best < 0 || (r <= row && r > best) || (best > row && r < best))
                best = r;
        }
        return best < 0 ? -1 : take(best, row);
    }

private:
    // A row stays free for the line that took it: a recipient that failed
    // and was then sent has two lines naming it.
    bool isFreeFor(int row, int named) const { return m_takenBy.value(row, named) == named; }
    int take(int row, int named)
    {
        m_takenBy.insert(row, named);
        return row;
    }

    const recipients::RecipientList& m_list;
    QHash<QString, QList<int>> m_byAddress; // rows of each address, in order
    QHash<int, int> m_takenBy;              // row -> the row its journal line named
};
} // namespace

QString DeliveryJournal::PathFor(const QString& documentPath)
{
    // One journal per file, however it was named: the window may have
    // opened it through a symbolic link and `brevora --send` by its real
    // name, and either must find what the other recorded.
    const QString canonical = QFileInfo(documentPath).canonicalFilePath();
    return (canonical.isEmpty() ? documentPath : canonical) + QStringLiteral(".journal");
}

QByteArray DeliveryJournal::line(const QString& status, int recipientOrdinal, const QString& address)
{
    return (text::BlankControls(status) + u'\t' + QString::number(recipientOrdinal) + u'\t'
            + text::BlankControls(address) + u'\n')
        .toUtf8();
}

bool DeliveryJournal::open(const QString& documentPath)
{
    return append(documentPath, QByteArray());
}

bool DeliveryJournal::record(const QString& documentPath, int recipientOrdinal, const QString& address,
                             const QString& status)
{
    return append(documentPath, line(status, recipientOrdinal, address));
}

bool DeliveryJournal::recordStart(const QString& documentPath, const recipients::RecipientList& list)
{
    using namespace recipients;
    QByteArray lines = line(kReset, 0, QString());
    for (int row = 0; row < list.rowCount(); ++row)
        if (hasFinalStatus(list, row))
            lines += line(list.status(row), list.recipientOrdinal(row), list.cell(row, kAddress));
    return append(documentPath, lines);
}

bool DeliveryJournal::append(const QString& documentPath, const QByteArray& lines)
{
    // The document path is resolved only when the journal is (re)opened,
    // not for every status of a run.
    if (documentPath != m_documentPath || !m_file.isOpen() || m_removalsWhenOpened != s_removals) {
        close();
        const QString path = PathFor(documentPath);
        m_documentPath = documentPath;
        m_file.setFileName(path);
        m_removalsWhenOpened = s_removals;
        // Unbuffered: each call is one write(2), which a killed process
        // cannot lose.
        QByteArray first;
        if (QFile existing(path); existing.open(QIODevice::ReadOnly))
            first = existing.readLine();
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        m_sinceSync.start();
        // A journal of what is no longer this file starts anew; one begun
        // by an older version (without the first line) goes on as it is.
        const QByteArray document = documentLine(documentPath);
        if (first.isEmpty() || (isDocumentLine(first) && first != document)) {
            if (!m_file.resize(0) || m_file.write(document) != document.size())
                return false;
        }
    }
    if (m_file.write(lines) != lines.size())
        return false;
    if (m_sinceSync.elapsed() >= kSyncIntervalMs) {
        syncToDisk(m_file);
        m_sinceSync.restart();
    }
    return true;
}

void DeliveryJournal::close()
{
    syncToDisk(m_file);
    m_file.close();
}

int DeliveryJournal::Apply(MailDocument& doc)
{
    using namespace recipients;
    if (doc.filePath.isEmpty())
        return 0;
    QFile file(PathFor(doc.filePath));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    // Only whole lines count: the last one may have been cut off.
    const qsizetype end = bytes.lastIndexOf('\n');
    if (end < 0)
        return 0;
    if (isDocumentLine(bytes) && !bytes.startsWith(documentLine(doc.filePath))) {
        // Kept for a file that has been replaced since: it can never apply.
        file.close();
        Remove(doc.filePath);
        return 0;
    }
    RecipientList& list = doc.recipientList;
    std::optional<RowFinder> rows(std::in_place, list);
    int applied = 0;
    for (const QByteArray& raw : bytes.left(end).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString status = text::NthField(line, QStringLiteral("\t"), 1);
        if (status == kReset) {
            // The lines after it name every status the run started from.
            for (int row = 0; row < list.rowCount(); ++row)
                if (hasFinalStatus(list, row))
                    list.setStatus(row, QString(), RowPicture::IconRecipient);
            rows.emplace(list);
            ++applied;
            continue;
        }
        const RowStatus recorded = StatusOf(status);
        if (recorded != RowStatus::Sent && recorded != RowStatus::Failed)
            continue;
        const bool sent = recorded == RowStatus::Sent;
        const int row = rows->find(int(text::Val(text::NthField(line, QStringLiteral("\t"), 2))),
                               text::NthField(line, QStringLiteral("\t"), 3));
        if (row < 0)
            continue;
        list.setStatus(row, sent ? kStatusSent : kStatusFailed, sent ? RowPicture::IconSent : RowPicture::IconStop);
        ++applied;
    }
    if (applied > 0)
        doc.unsavedChanges = true;
    return applied;
}

void DeliveryJournal::Remove(const QString& documentPath)
{
    if (!documentPath.isEmpty() && QFile::remove(PathFor(documentPath)))
        ++s_removals;
}

} // namespace storage
