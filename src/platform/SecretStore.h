#pragma once
// Where passwords live: never in a document or settings file.
//
// Secrets are kept under the service "Brevora Mailer" with keys such as
// "document:<login>@<smtp host>|<pop host>". The calls are asynchronous
// because the system keyring answers over D-Bus; the callback runs on the
// event loop. A store that cannot be reached reports an error and the caller
// keeps the password in memory for the session: there is no clear-text
// fallback.

#include <QString>
#include <functional>
#include <memory>
#include <map>
#include <optional>

class SecretStore {
public:
    /// `secret` is empty when no entry exists; `error` is empty on success
    /// (a missing entry is not an error).
    using ReadDone = std::function<void(std::optional<QString> secret, QString error)>;
    /// `error` is empty on success.
    using WriteDone = std::function<void(QString error)>;

    virtual ~SecretStore() = default;
    virtual void read(const QString& key, ReadDone done) = 0;
    virtual void write(const QString& key, const QString& secret, WriteDone done) = 0;
    virtual void remove(const QString& key, WriteDone done) = 0;

    /// The store in use; the system keyring unless a test installed another.
    static SecretStore& current();
    /// Installs `store` (not owned) or, with nullptr, the system keyring again.
    static void install(SecretStore* store);

    /// Key of a document's login: account, SMTP host and POP host.
    static QString DocumentKey(const QString& account, const QString& smtpHost, const QString& popHost);
    /// Key of a saved account's password ("account:" + account name).
    static QString AccountKey(const QString& accountName);
    /// Key of a remote-database import preset's password ("import-preset:" + preset name).
    static QString ImportPresetKey(const QString& presetName);
};

/// A store in memory, for tests and for sessions without a keyring.
class MemorySecretStore : public SecretStore {
public:
    void read(const QString& key, ReadDone done) override;
    void write(const QString& key, const QString& secret, WriteDone done) override;
    void remove(const QString& key, WriteDone done) override;
    /// The secret held under `key`; this store answers at once, so callers
    /// that know they have it need no callback.
    std::optional<QString> held(const QString& key) const;
private:
    std::map<QString, QString> m_secrets;
};

/// The system keyring through QtKeychain (Secret Service via libsecret).
class KeychainSecretStore : public SecretStore {
public:
    void read(const QString& key, ReadDone done) override;
    void write(const QString& key, const QString& secret, WriteDone done) override;
    void remove(const QString& key, WriteDone done) override;
};
