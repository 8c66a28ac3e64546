/*
 * Selects the secret store in use, builds the text keys that secrets are stored under, and
 * implements the in-memory store, which calls each callback before returning.
 */
#include "SecretStore.h"

namespace {
// A function-local static, so the installed pointer is ready on first use whatever the order of
// static initialisation.
SecretStore*& installed()
{
    static SecretStore* store = nullptr;
    return store;
}
} // namespace

SecretStore& SecretStore::current()
{
    // Built on the first call to current(), even when a test store is installed.
    static KeychainSecretStore keyring;
    SecretStore* store = installed();
    return store ? *store : keyring;
}

void SecretStore::install(SecretStore* store)
{
    installed() = store;
}

QString SecretStore::DocumentKey(const QString& account, const QString& smtpHost, const QString& popHost)
{
    return QStringLiteral("document:") + account + u'@' + smtpHost + u'|' + popHost;
}

QString SecretStore::AccountKey(const QString& accountName)
{
    return QStringLiteral("account:") + accountName;
}

QString SecretStore::ImportPresetKey(const QString& presetName)
{
    return QStringLiteral("import-preset:") + presetName;
}

std::optional<QString> MemorySecretStore::held(const QString& key) const
{
    const auto it = m_secrets.find(key);
    return it == m_secrets.end() ? std::nullopt : std::optional<QString>(it->second);
}

void MemorySecretStore::read(const QString& key, ReadDone done)
{
    // Answers synchronously; a missing key gives nullopt with an empty error.
    done(held(key), QString());
}

void MemorySecretStore::write(const QString& key, const QString& secret, WriteDone done)
{
    m_secrets[key] = secret;
    done(QString());
}

void MemorySecretStore::remove(const QString& key, WriteDone done)
{
    m_secrets.erase(key);
    done(QString());
}
