#pragma once
// One recipient of a sending run as its connection, its tags and its message
// headers see it.

#include <QList>
#include <QString>
#include <array>

namespace personalise {

struct DeliveryEntry {
    QString firstName;
    /// As the user wrote it; the conversation names it to the server in its
    /// wire form (recipients::AceAddress).
    QString address;
    /// The recipient list's row; -1 for the one recipient of a test or
    /// report run.
    int row = -1;
    QString lastName;
    QString company;
    std::array<QString, 21> optional; ///< optional fields 1 to 20 (index 0 unused)
};

/// A connection's entries. Copies share the entries, so a message writer may
/// hold the list of its connection without copying a field.
using DeliveryEntries = QList<DeliveryEntry>;

/// Entry `number` (counted from 1), or nullptr outside the list.
inline const DeliveryEntry* entryAt(const DeliveryEntries& entries, qsizetype number)
{
    return number >= 1 && number <= entries.size() ? &entries.at(number - 1) : nullptr;
}

} // namespace personalise
