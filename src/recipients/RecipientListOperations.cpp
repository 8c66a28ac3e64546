// The document's operations on its recipient list: adding, editing in
// place, removing, checking, marking and selecting by status.
#include "AddressCleaning.h"
#include "OperationSupport.h"
#include "RecipientList.h"

#include "platform/Text.h"

#include <algorithm>

namespace recipients {

using detail::ask;
using detail::letEventsRunAndCheckCancel;

bool RecipientList::refusedWhileBusy() const
{
    if (!isBusy())
        return false;
    UserInteraction::current().beep();
    return true;
}

void RecipientList::Recipient_Add()
{
    if (refusedWhileBusy())
        return;
    bool addRecipient = true;
    if (CurrentAddressList.isEmpty() && rowCount() > 0 && DisplayNoListSelectedAlert) {
        addRecipient = ask(QStringLiteral("Dlg_AlertNoListSelected"),
                           QStringLiteral("Sie haben gerade damit begonnen, im aktuellen Dokument einen Empfänger "
                                          "zuzufügen oder zu verändern. Ihre Änderungen gelten nur für dieses "
                                          "Dokument. Wollen Sie fortfahren?"),
                           {QStringLiteral("Ja"), QStringLiteral("Nein")}, true)
            == 0;
    }
    if (addRecipient) {
        const int row = appendRecipient();
        markChanged();
        Q_EMIT editCellRequested(row, kFirstName);
    }
    // Once per open document, whatever the answer was.
    DisplayNoListSelectedAlert = false;
}

void RecipientList::Recipient_Remove()
{
    if (refusedWhileBusy())
        return;
    if (firstSelected() >= 0
        && ask(QStringLiteral("Dlg_AlertYesNo"),
               QStringLiteral("Möchten Sie die ausgewählten Empfänger wirklich löschen?"),
               {QStringLiteral("Ja"), QStringLiteral("Nein")}, false)
            == 0) {
        // In one pass (a selected detail row goes only with its parent);
        // the registry keeps an address that a remaining row still has.
        removeSelectedRecipients();
        markChanged();
    }
}

void RecipientList::Recipient_RemoveAll()
{
    markChanged();
    // Before the reset notification, so a view refreshing on it already
    // shows the emptied state.
    m_emptiedByRemoveAll = true;
    clearRows();
    Push_UpdateAddrList = false;
    CurrentAddressList.clear();
    CurrentListRow = -1;
    gAddressBase.clear();
    Q_EMIT updateStateChanged();
}

bool RecipientList::Recipient_isDuplicate(const QString& address)
{
    if (gAddressBase.contains(address))
        return true;
    gAddressBase.insert(address);
    return false;
}

int RecipientList::rowHolding(const QString& address, int row) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (r != row && !isDetailRow(r) && text::Equal(cellText(r, kAddress), address))
            return r;
    return -1;
}

bool RecipientList::Recipient_isValid(const QString& address) const
{
    return recipients::isValidAddress(address);
}

void RecipientList::List_CheckEntries(int row, int column, bool state)
{
    Q_UNUSED(column) // column 0 is the only checkbox column
    if (row < 0 || row >= rowCount())
        return;
    const int first = std::max(firstSelected(), 0);
    const bool clickedInSelection = isSelected(row);
    // Down to the clicked row as well when it lies above the selection, so
    // its status is reset like any other row whose flag changed.
    for (int i = rowCount() - 1; i >= std::min(first, row); --i) {
        if (isDetailRow(i))
            continue;
        if (i == row || (clickedInSelection && isSelected(i) && isChecked(i) != state)) {
            setChecked(i, state);
            setStatus(i, QString(), RowPicture::IconRecipient);
        }
    }
    // Told last, so the counters shown are those of every row changed.
    markChanged();
}

void RecipientList::Recipient_MarkAsSent(bool sent)
{
    if (firstSelected() < 0)
        return;
    for (int i = rowCount() - 1; i >= 0; --i) {
        if (!isSelected(i) || isDetailRow(i))
            continue;
        if (sent)
            setStatus(i, kStatusSent, RowPicture::IconSent);
        else
            setStatus(i, QString(), RowPicture::IconRecipient);
    }
    // Once for the whole command: each change tells every view of the
    // document, and a command may mark a hundred thousand rows.
    markChanged();
}

int RecipientList::Recipient_Select(int mode)
{
    if (rowCount() == 0)
        return 0;
    const BusyScope busy(*this);
    UserInteraction::current().cancelRequested = false;
    int selected = 0;
    for (int i = 0; i < rowCount(); ++i) {
        setSelected(i, false);
        bool match = false;
        if (mode == 1)
            match = rowStatus(i) == RowStatus::Sent;
        else if (mode == 0)
            match = cellText(i, kStatus).isEmpty() || rowStatus(i) == RowStatus::Locked;
        else if (mode == -1)
            match = rowStatus(i) == RowStatus::Failed;
        if (match) {
            setSelected(i, true);
            ++selected;
        }
        if (letEventsRunAndCheckCancel(i + 1))
            break;
    }
    return selected;
}

void RecipientList::resetStatuses()
{
    if (refusedWhileBusy())
        return;
    const BusyScope busy(*this);
    UserInteraction::current().cancelRequested = false;
    for (int i = 0; i < rowCount(); ++i) {
        if (!isDetailRow(i))
            setStatus(i, QString(), RowPicture::IconRecipient);
        if (letEventsRunAndCheckCancel(i + 1))
            break;
    }
    markChanged();
}

void RecipientList::Cell_EditBegan(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // The detail row's cells are edited too and the edit commands must act
    // on them; only a recipient row has an address to remember.
    AddrListCellFocused = true;
    if (!isDetailRow(row))
        SelectedAddress = cell(row, kAddress);
}

void RecipientList::Cell_EditEnded()
{
    AddrListCellFocused = false;
}

QString RecipientList::holderText(int row) const
{
    // The user decides between the two rows: they need to find the other.
    if (row < 0)
        return {};
    const QString name = text::Trim(cell(row, kFirstName) + u' ' + cell(row, kLastName));
    const QString number = QString::number(recipientOrdinal(row) + 1);
    return name.isEmpty() ? QStringLiteral(" (Zeile %1)").arg(number) : QStringLiteral(" (Zeile %1: %2)").arg(number, name);
}

void RecipientList::LB_AddrList_CellAction(int row, int column)
{
    using namespace recipients;
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumnCount)
        return;
    markChanged();
    if (column != kSendFlag)
        AddrListCellFocused = false;

    if (column == kSendFlag) {
        List_CheckEntries(row, kSendFlag, isChecked(row));
    } else if (column == kAddress && !isDetailRow(row)) {
        const QString addr = ZapBadChars(cell(row, kAddress));
        if (text::Equal(addr, SelectedAddress)) {
            setCell(row, kAddress, addr);
        } else if (!Recipient_isValid(addr)) {
            // A beep alone is easily missed, and the row stays checked
            // without an address the run can use.
            if (onAddressRefused && !addr.isEmpty())
                onAddressRefused(addr);
            else
                UserInteraction::current().beep();
            setCell(row, kAddress, SelectedAddress);
        } else {
            bool accept = true;
            // Asking registers the new address when it is not there yet.
            if (Recipient_isDuplicate(addr) && askOnDuplicateAddress == 1) {
                accept = ask(QStringLiteral("Dlg_AlertRecipientAlreadyExists"),
                             QStringLiteral("Empfänger-Adresse <%1> existiert bereits%2. Sind Sie sicher, dass Sie "
                                            "diese Adresse nochmals zufügen wollen?")
                                 .arg(addr, holderText(rowHolding(addr, row))),
                             {QStringLiteral("OK"), QStringLiteral("Abbrechen")}, true)
                    == 0;
            }
            if (accept) {
                // The old address stays registered while another row holds it.
                if (!holdsAddressElsewhere(SelectedAddress, row))
                    gAddressBase.remove(SelectedAddress);
                setStatus(row, QString(), RowPicture::IconRecipient);
                setCell(row, kAddress, addr);
                SelectedAddress = addr;
            } else {
                // The refused address is registered by the row that already
                // holds it; the old one stays this row's.
                setCell(row, kAddress, SelectedAddress);
            }
        }
    }

    if (isDetailRow(row) && row > 0) {
        setCell(row - 1, kCompany, cell(row, kFirstName));
        setCell(row - 1, kDetailText, cell(row, kLastName));
    }
    RecipientListSelectedRow = row;
    RecipientListSelectedColumn = column;
}

} // namespace recipients
