#pragma once
// Password stores that behave like keyrings the tests cannot rely on.

#include "platform/SecretStore.h"

#include <functional>
#include <vector>

// A keyring that is not there: every call fails at once.
class UnreachableStore : public SecretStore {
public:
    void read(const QString&, ReadDone done) override { done(std::nullopt, QStringLiteral("kein Schlüsselbund")); }
    void write(const QString&, const QString&, WriteDone done) override { done(QStringLiteral("kein Schlüsselbund")); }
    void remove(const QString&, WriteDone done) override { done(QStringLiteral("kein Schlüsselbund")); }
};

// A keyring that answers writes (and with holdReads reads too) only when the
// test says so, as the real one answers on a later turn of the event loop.
class LaterStore : public MemorySecretStore {
public:
    bool holdReads = false;

    void read(const QString& key, ReadDone done) override
    {
        if (!holdReads) {
            MemorySecretStore::read(key, done);
            return;
        }
        m_waiting.push_back([this, key, done] { MemorySecretStore::read(key, done); });
    }
    void write(const QString& key, const QString& secret, WriteDone done) override
    {
        m_waiting.push_back([this, key, secret, done] { MemorySecretStore::write(key, secret, done); });
    }
    void answer()
    {
        auto waiting = std::move(m_waiting);
        m_waiting.clear();
        for (auto& call : waiting)
            call();
    }

private:
    std::vector<std::function<void()>> m_waiting;
};
