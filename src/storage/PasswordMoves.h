#pragma once
// Moves clear passwords found in settings files into the SecretStore.
//
// Older files kept passwords in the clear. Once the store has accepted them
// the caller rewrites its file without them; until then nothing is blanked,
// so a store that cannot be reached loses no password.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace storage {

/// Writes every (key, secret) to SecretStore::current(). `allStored` runs
/// once every write was accepted (at once for an empty list); after a
/// failure it does not run and the store's error is logged under `place`.
void MovePasswordsToStore(const QList<QPair<QString, QString>>& secrets, const QString& place,
                          std::function<void()> allStored);

/// `file` with `change` applied to the tab-separated fields of each line;
/// line ends (CR, LF, CRLF), and lines `change` leaves alone, stay byte for
/// byte. For blanking a password field in a settings file of any age.
QByteArray WithLineFieldsChanged(const QByteArray& file, const std::function<void(QList<QByteArray>& fields)>& change);

/// Moves still waiting for the store's answer. The store answers on the
/// event loop, so a short-lived process lets it run until this is 0.
int PendingPasswordMoves();

} // namespace storage
