// The system keyring through QtKeychain. Every job runs asynchronously and
// reports on the event loop; nothing here waits, so a keyring that is slow to
// answer never freezes the window. Insecure fallback stays off (its default):
// a password must never land in a settings file just because no keyring runs.
#include "SecretStore.h"

#include <qt6keychain/keychain.h>

#include <utility>

namespace {

const QString& serviceName()
{
    static const QString name = QStringLiteral("Brevora Mailer");
    return name;
}

// Some backends fail without a message; the caller treats an empty error as
// success, so there must always be some text.
QString errorText(const QKeychain::Job& job)
{
    QString text = job.errorString();
    if (text.isEmpty())
        text = QStringLiteral("The system keyring failed (error %1).").arg(int(job.error()));
    return text;
}

// The job deletes itself after `finished`; connecting with the job as
// context ties the handler's lifetime to it.
template <typename JobType, typename Handler>
void run(JobType* job, const QString& key, Handler handler)
{
    job->setAutoDelete(true);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [handler = std::move(handler)](QKeychain::Job* finished) {
                         handler(*static_cast<JobType*>(finished));
                     });
    job->start();
}

} // namespace

void KeychainSecretStore::read(const QString& key, ReadDone done)
{
    run(new QKeychain::ReadPasswordJob(serviceName()), key,
        [done = std::move(done)](const QKeychain::ReadPasswordJob& job) {
            switch (job.error()) {
            case QKeychain::NoError:
                done(job.textData(), QString());
                break;
            case QKeychain::EntryNotFound:
                // Nothing saved yet: the caller asks for the password.
                done(std::nullopt, QString());
                break;
            default:
                done(std::nullopt, errorText(job));
                break;
            }
        });
}

void KeychainSecretStore::write(const QString& key, const QString& secret, WriteDone done)
{
    auto* job = new QKeychain::WritePasswordJob(serviceName());
    job->setTextData(secret);
    run(job, key, [done = std::move(done)](const QKeychain::WritePasswordJob& job) {
        done(job.error() == QKeychain::NoError ? QString() : errorText(job));
    });
}

void KeychainSecretStore::remove(const QString& key, WriteDone done)
{
    run(new QKeychain::DeletePasswordJob(serviceName()), key,
        [done = std::move(done)](const QKeychain::DeletePasswordJob& job) {
            // Forgetting a password that was never saved leaves the wanted state.
            const bool gone = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
            done(gone ? QString() : errorText(job));
        });
}
