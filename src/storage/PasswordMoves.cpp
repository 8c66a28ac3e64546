#include "PasswordMoves.h"

#include "platform/FailureGuard.h"
#include "platform/SecretStore.h"

#include <memory>

namespace storage {

namespace {
int& pending()
{
    static int count = 0;
    return count;
}
} // namespace

void MovePasswordsToStore(const QList<QPair<QString, QString>>& secrets, const QString& place,
                          std::function<void()> allStored)
{
    if (secrets.isEmpty()) {
        allStored();
        return;
    }
    struct Batch {
        qsizetype open;
        bool failed = false;
        std::function<void()> allStored;
    };
    auto batch = std::make_shared<Batch>(Batch{secrets.size(), false, std::move(allStored)});
    pending() += int(secrets.size());
    for (const auto& [key, secret] : secrets) {
        SecretStore::current().write(key, secret, [batch, place](const QString& error) {
            --pending();
            if (!error.isEmpty()) {
                batch->failed = true;
                errorlog::Log_Exception(place, error);
            }
            if (--batch->open == 0 && !batch->failed)
                batch->allStored();
        });
    }
}

int PendingPasswordMoves()
{
    return pending();
}

QByteArray WithLineFieldsChanged(const QByteArray& file, const std::function<void(QList<QByteArray>& fields)>& change)
{
    QByteArray out;
    out.reserve(file.size());
    qsizetype start = 0;
    while (start <= file.size()) {
        qsizetype end = start;
        while (end < file.size() && file[end] != '\r' && file[end] != '\n')
            ++end;
        QList<QByteArray> fields = file.mid(start, end - start).split('\t');
        change(fields);
        out += fields.join('\t');
        if (end == file.size())
            break;
        out += file[end];
        start = end + 1;
    }
    return out;
}

} // namespace storage
