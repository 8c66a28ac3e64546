#include "ListLink.h"

#include "OperationSupport.h"
#include "RecipientList.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace recipients {

using detail::ask;

namespace {

// A list file this long gets a progress bar while it is read.
constexpr int kLinesWithProgress = 25;

void tellFailure(const QString& text)
{
    ask(QStringLiteral("Dlg_AlertListFile"), text, {QStringLiteral("OK")}, true);
}

} // namespace

ListLink::ListLink(RecipientList& list, ListFolder folder, const OptionalFieldNames& optionalNames,
                   QObject* parent)
    : QObject(parent),
      m_list(list),
      m_folder(std::move(folder)),
      m_optionalNames(optionalNames)
{
    connect(&m_list, &RecipientList::updateStateChanged, this, &ListLink::updateStateChanged);
}

void ListLink::loadListChoices()
{
    m_entries = m_folder.lists();
    m_list.CurrentListRow = -1;
    Q_EMIT entriesChanged();
    Q_EMIT selectionChanged(-1);
}

void ListLink::rereadLists()
{
    std::vector<ListFolder::Entry> now = m_folder.lists();
    const auto same = [](const ListFolder::Entry& a, const ListFolder::Entry& b) {
        return a.name == b.name && a.path == b.path;
    };
    if (std::equal(now.begin(), now.end(), m_entries.begin(), m_entries.end(), same))
        return;
    m_entries = std::move(now);
    m_list.CurrentListRow = entryOf(m_list.CurrentAddressList);
    Q_EMIT entriesChanged();
    Q_EMIT selectionChanged(m_list.CurrentListRow);
}

int ListLink::entryOf(const QString& path) const
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const ListFolder::Entry& entry) { return entry.path == path; });
    return path.isEmpty() || found == m_entries.end() ? -1 : int(found - m_entries.begin());
}

void ListLink::Popup_Mailists_Change(int entry, bool append)
{
    if (entry < 0 || entry == separatorEntry() || entry > deleteEntry())
        return;
    // A choice while a list is still being read would mix two lists' rows
    // under one link.
    if (m_list.refusedWhileBusy()) {
        Q_EMIT selectionChanged(m_list.CurrentListRow);
        return;
    }
    if (entry == deleteEntry())
        deleteLinkedList();
    else if (entry == saveEntry())
        List_Save(0);
    else
        chooseList(entry, append);
}

void ListLink::deleteLinkedList()
{
    if (m_list.CurrentListRow < 0) {
        UserInteraction::current().beep();
    } else {
        const bool confirmed = ask(QStringLiteral("Dlg_AlertDeleteList"),
                                   QStringLiteral("Wollen Sie wirklich die ausgewählte Liste entfernen?"),
                                   {QStringLiteral("OK"), QStringLiteral("Abbrechen")}, true)
            == 0;
        // The entries may have been read anew while the question was open.
        if (confirmed && m_list.CurrentListRow >= 0) {
            const int entry = m_list.CurrentListRow;
            QFile file(m_entries[size_t(entry)].path);
            // A list that stays on disk stays linked and keeps its rows:
            // it would come back at the next filling of the pop-up.
            // Edits not yet written stay writable until the list is gone:
            // after "Abbrechen" or a failed removal, closing still asks.
            if (file.remove()) {
                m_entries.erase(m_entries.begin() + entry);
                Q_EMIT entriesChanged();
                m_list.Recipient_RemoveAll();
                setUpdateEnabled(false);
            } else {
                tellFailure(QStringLiteral("Die Liste „%1“ konnte nicht entfernt werden: %2")
                                .arg(m_entries[size_t(entry)].name, file.errorString()));
            }
        }
    }
    Q_EMIT selectionChanged(m_list.CurrentListRow);
    markDocumentChanged();
}

void ListLink::chooseList(int entry, bool append)
{
    // Taken before the question: the entries may be read anew meanwhile.
    const ListFolder::Entry chosen = m_entries[size_t(entry)];
    if (askUpdateListChanges() == ListUpdateAnswer::Cancel) {
        Q_EMIT selectionChanged(m_list.CurrentListRow);
        setUpdateEnabled(true);
        return;
    }
    if (!append) {
        m_list.Recipient_RemoveAll();
        Q_EMIT rowsReplaced();
    }
    m_list.CurrentListRow = entryOf(chosen.path);
    m_list.CurrentAddressList = chosen.path;
    Q_EMIT selectionChanged(m_list.CurrentListRow);

    Q_EMIT loadStarted(QStringLiteral("Empfänger aus Datei importieren \"%1\"").arg(chosen.name));
    ListLoadResult loaded;
    try {
        loaded = List_Load(m_list, chosen.path, false, kListEncoding, [this](int line, int lines) {
            if (lines > kLinesWithProgress)
                Q_EMIT loadProgress(line * 100 / lines);
        });
    } catch (...) {
        // A failure inside the read goes on to the error log; the rows read
        // so far are no more the file than after a cancel, and the window
        // must not go on waiting for the read's end.
        endRead(loaded);
        throw;
    }
    endRead(loaded);
    if (!loaded.read)
        tellFailure(QStringLiteral("Die Liste „%1“ konnte nicht gelesen werden: %2").arg(chosen.name, loaded.error));
}

void ListLink::endRead(const ListLoadResult& loaded)
{
    Q_EMIT loadEnded(loaded.cancelled ? QStringLiteral("Vorgang vom Benutzer abgebrochen!")
                                      : QStringLiteral("Leerlauf ..."));
    // Rows read only in part are not the file: linked to it, the next
    // "Sichern" or "Aktualisieren" would write the part over the whole.
    if (loaded.cancelled || !loaded.read) {
        m_list.CurrentListRow = -1;
        m_list.CurrentAddressList.clear();
        Q_EMIT selectionChanged(m_list.CurrentListRow);
    }
    setUpdateEnabled(false);
    markDocumentChanged();
}

ListUpdateAnswer ListLink::askUpdateListChanges()
{
    if (!m_list.Push_UpdateAddrList)
        return ListUpdateAnswer::Update;
    const int answer = ask(QStringLiteral("Dlg_AlertUpdateListChanges"),
                           QStringLiteral("Soll die aktuelle Empfängerliste mit den letzten Änderungen aktualisiert "
                                          "werden, bevor sie geschlossen wird?"),
                           {QStringLiteral("Aktualisieren"), QStringLiteral("Abbrechen"), QStringLiteral("Verwerfen")},
                           true);
    const auto chosen = answer == 0 ? ListUpdateAnswer::Update
        : answer == 1               ? ListUpdateAnswer::Cancel
                                    : ListUpdateAnswer::Discard;
    if (chosen != ListUpdateAnswer::Update || m_list.CurrentAddressList.isEmpty())
        return chosen;
    // Changes that could not be written are not given up silently: the
    // caller stops as if the question had been cancelled.
    if (!writeTo(m_list.CurrentAddressList, 0))
        return ListUpdateAnswer::Cancel;
    setUpdateEnabled(false);
    return ListUpdateAnswer::Update;
}

void ListLink::List_Update()
{
    // Written in a turn of a running reading, the file would get the rows
    // read so far.
    if (m_list.refusedWhileBusy())
        return;
    if (m_list.CurrentAddressList.isEmpty() || writeTo(m_list.CurrentAddressList, 0))
        setUpdateEnabled(false);
}

bool ListLink::acceptListName(const QString& name)
{
    const QString problem = ListFolder::NameProblem(name);
    if (!problem.isEmpty()) {
        tellFailure(problem);
        return false;
    }
    if (!m_folder.isAvailable()) {
        tellFailure(QStringLiteral("Der Ordner für Listen ist nicht vorhanden."));
        return false;
    }
    if (!m_folder.exists(name))
        return true;
    return ask(QStringLiteral("Dlg_AlertListExists"), QStringLiteral("Liste '%1' schon vorhanden ist.").arg(name),
               {QStringLiteral("Ersetzen"), QStringLiteral("Abbrechen")}, true)
        == 0;
}

QString ListLink::askListName()
{
    return askNewListName ? askNewListName() : QString();
}

void ListLink::List_Save(int mode)
{
    saveListAs(askListName(), mode);
}

void ListLink::saveListAs(const QString& name, int mode)
{
    if (name.isEmpty()) {
        Q_EMIT selectionChanged(m_list.CurrentListRow);
        return;
    }
    const QString file = m_folder.pathOf(name);
    if (!writeTo(file, mode)) {
        Q_EMIT selectionChanged(m_list.CurrentListRow);
        return;
    }
    auto sameName = [&](const ListFolder::Entry& e) { return e.name == name; };
    auto found = std::find_if(m_entries.begin(), m_entries.end(), sameName);
    if (found == m_entries.end()) {
        m_entries.push_back({name, QFileInfo(file).absoluteFilePath()});
        Q_EMIT entriesChanged();
        found = m_entries.end() - 1;
    }
    linkWrittenList(int(found - m_entries.begin()), mode);
    setUpdateEnabled(false);
}

void ListLink::linkWrittenList(int entry, int mode)
{
    // Taken before the question: the entries may be read anew meanwhile.
    const QString path = m_entries[size_t(entry)].path;
    if (askUpdateListChanges() == ListUpdateAnswer::Cancel) {
        Q_EMIT selectionChanged(m_list.CurrentListRow);
        return;
    }
    // The file was written from these very rows, so they stay rather than
    // being read back: a list file keeps no statuses, and rows read back
    // would be mailed again although they were sent.
    if (mode == 1)
        m_list.keepSelectedRecipients();
    m_list.CurrentListRow = entryOf(path);
    m_list.CurrentAddressList = path;
    Q_EMIT selectionChanged(m_list.CurrentListRow);
    markDocumentChanged();
}

void ListLink::ListNewListMenu()
{
    if (askUpdateListChanges() == ListUpdateAnswer::Cancel)
        return;
    // The name comes first: a cancelled name leaves the rows as they are.
    const QString name = askListName();
    if (!name.isEmpty()) {
        m_list.Recipient_RemoveAll();
        Q_EMIT selectionChanged(-1);
    }
    saveListAs(name, 1);
}

bool ListLink::writeTo(const QString& file, int mode)
{
    QString error;
    if (List_ExportAddressList(m_list, file, kListEncoding, mode, m_optionalNames, &error))
        return true;
    tellFailure(QStringLiteral("Die Liste „%1“ konnte nicht gesichert werden: %2")
                    .arg(QFileInfo(file).fileName(), error));
    return false;
}

void ListLink::setUpdateEnabled(bool enabled)
{
    m_list.Push_UpdateAddrList = enabled;
    Q_EMIT updateStateChanged();
}

void ListLink::markDocumentChanged()
{
    if (m_list.onDocumentChanged)
        m_list.onDocumentChanged();
}

} // namespace recipients
