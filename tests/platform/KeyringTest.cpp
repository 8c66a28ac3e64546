// The system keyring backend against a real gnome-keyring.
//
// BRV_KEYRING tells which world the process runs in: "private" under
// with-keyring.sh (a throw-away, unlocked keyring on its own session bus),
// "none" with no session bus at all. The tests for one world skip in the
// other, and the live tests never touch a developer's own keyring.
#include "TestSupport.h"
#include "platform/SecretStore.h"

#include <QElapsedTimer>
#include <QStringList>
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

#include <optional>

namespace {

struct ReadResult {
    std::optional<QString> secret;
    QString error;
};

// Each helper issues one call and runs the event loop until its callback
// came. The callback must not run inside the call itself: callers rely on
// the store answering later, from the event loop.
class KeyringClient {
public:
    explicit KeyringClient(SecretStore& store) : m_store(store) {}

    std::optional<ReadResult> read(const QString& key, int ms = 10000)
    {
        std::optional<ReadResult> result;
        bool returned = false;
        m_store.read(key, [&](std::optional<QString> secret, QString error) {
            EXPECT_TRUE(returned) << "read answered before returning";
            EXPECT_FALSE(result) << "read answered twice";
            result = ReadResult{std::move(secret), std::move(error)};
        });
        returned = true;
        waitUntil([&] { return result.has_value(); }, ms);
        return result;
    }

    std::optional<QString> write(const QString& key, const QString& secret, int ms = 10000)
    {
        return finish([&](SecretStore::WriteDone done) { m_store.write(key, secret, std::move(done)); }, ms);
    }

    std::optional<QString> remove(const QString& key, int ms = 10000)
    {
        return finish([&](SecretStore::WriteDone done) { m_store.remove(key, std::move(done)); }, ms);
    }

private:
    template <typename Call>
    std::optional<QString> finish(Call call, int ms)
    {
        std::optional<QString> error;
        bool returned = false;
        call([&](QString e) {
            EXPECT_TRUE(returned) << "store answered before returning";
            EXPECT_FALSE(error) << "store answered twice";
            error = std::move(e);
        });
        returned = true;
        waitUntil([&] { return error.has_value(); }, ms);
        return error;
    }

    SecretStore& m_store;
};

// Writes and reads must succeed: no error text, and an answer at all.
#define EXPECT_SUCCEEDS(call)                                                  \
    do {                                                                       \
        const std::optional<QString> error_ = (call);                          \
        ASSERT_TRUE(error_.has_value()) << #call " never answered";            \
        EXPECT_EQ(*error_, QString()) << #call;                                \
    } while (0)

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("BRV_KEYRING") != QLatin1String("private"))
            GTEST_SKIP() << "needs the private keyring of with-keyring.sh";
    }

    KeychainSecretStore store;
    KeyringClient client{store};
};

TEST_F(KeyringTest, StoresReplacesAndForgetsAPassword)
{
    const QString key = SecretStore::DocumentKey(QStringLiteral("jana"), QStringLiteral("smtp.example.org"),
                                                 QStringLiteral("pop.example.org"));

    EXPECT_SUCCEEDS(client.write(key, QStringLiteral("geheim äö")));
    auto read = client.read(key);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->error, QString());
    EXPECT_EQ(read->secret, std::optional<QString>(QStringLiteral("geheim äö")));

    // Other builds of the program find the entry by service and key, so both
    // are part of what is stored, not an implementation detail.
    auto* raw = new QKeychain::ReadPasswordJob(QStringLiteral("Brevora Mailer"));
    raw->setKey(key);
    std::optional<QString> rawText;
    QObject::connect(raw, &QKeychain::Job::finished, raw,
                     [&] { rawText = raw->error() == QKeychain::NoError ? raw->textData() : raw->errorString(); });
    raw->start();
    ASSERT_TRUE(waitUntil([&] { return rawText.has_value(); }));
    EXPECT_EQ(*rawText, QStringLiteral("geheim äö"));

    EXPECT_SUCCEEDS(client.write(key, QStringLiteral("neu: 🔑 \"quoted\" \\ tab\t")));
    read = client.read(key);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->error, QString());
    EXPECT_EQ(read->secret, std::optional<QString>(QStringLiteral("neu: 🔑 \"quoted\" \\ tab\t")));

    EXPECT_SUCCEEDS(client.remove(key));
    read = client.read(key);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->error, QString());
    EXPECT_EQ(read->secret, std::nullopt);
}

TEST_F(KeyringTest, MissingEntryIsNoSecretAndNoError)
{
    const QString key = SecretStore::DocumentKey(QStringLiteral("nobody"), QStringLiteral("smtp.example.org"),
                                                 QStringLiteral(""));
    const auto read = client.read(key);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->error, QString());
    EXPECT_EQ(read->secret, std::nullopt);

    // Forgetting a password that was never saved is not a failure either.
    EXPECT_SUCCEEDS(client.remove(key));
}

TEST_F(KeyringTest, KeysThatDifferOnlyInOneHostStayApart)
{
    const QString keys[] = {
        SecretStore::DocumentKey(QStringLiteral("max"), QStringLiteral("smtp.example.org"), QStringLiteral("pop.a")),
        SecretStore::DocumentKey(QStringLiteral("max"), QStringLiteral("smtp.example.org"), QStringLiteral("pop.b")),
        SecretStore::DocumentKey(QStringLiteral("max"), QStringLiteral("mail.example.org"), QStringLiteral("pop.a")),
    };
    const QString secrets[] = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};

    // All requests go out before any answer arrives: each callback must still
    // get its own result.
    int written = 0;
    QStringList writeErrors;
    for (int i = 0; i < 3; ++i)
        store.write(keys[i], secrets[i], [&](QString error) {
            ++written;
            if (!error.isEmpty())
                writeErrors << error;
        });
    ASSERT_TRUE(waitUntil([&] { return written == 3; }));
    EXPECT_EQ(writeErrors, QStringList());

    std::optional<QString> got[3];
    for (int i = 0; i < 3; ++i)
        store.read(keys[i], [&got, i](std::optional<QString> secret, QString error) {
            got[i] = error.isEmpty() ? secret.value_or(QStringLiteral("<none>")) : QStringLiteral("<error> ") + error;
        });
    ASSERT_TRUE(waitUntil([&] { return got[0] && got[1] && got[2]; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*got[i], secrets[i]) << keys[i].toStdString();

    EXPECT_SUCCEEDS(client.remove(keys[1]));
    const auto left = client.read(keys[0]);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->secret, std::optional<QString>(secrets[0]));
}

// With no session bus the keyring cannot be reached. Every call must say so
// with an error text, promptly, so the caller falls back to keeping the
// password in memory instead of the window hanging.
TEST(KeyringUnavailable, ReportsAnErrorQuicklyWithoutABus)
{
    if (qEnvironmentVariable("BRV_KEYRING") != QLatin1String("none"))
        GTEST_SKIP() << "runs only in the keyring_tests_no_bus world";
    // Any of these would let GLib find or start a bus after all.
    ASSERT_FALSE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_FALSE(qEnvironmentVariableIsSet("DISPLAY"));

    KeychainSecretStore store;
    KeyringClient client(store);
    const QString key = SecretStore::DocumentKey(QStringLiteral("jana"), QStringLiteral("smtp.example.org"),
                                                 QStringLiteral("pop.example.org"));
    constexpr int quickly = 2000;
    QElapsedTimer timer;

    timer.start();
    const auto written = client.write(key, QStringLiteral("geheim"), 5000);
    ASSERT_TRUE(written) << "write never answered";
    EXPECT_FALSE(written->isEmpty());
    EXPECT_LT(timer.elapsed(), quickly);

    timer.start();
    const auto read = client.read(key, 5000);
    ASSERT_TRUE(read) << "read never answered";
    EXPECT_FALSE(read->error.isEmpty());
    EXPECT_EQ(read->secret, std::nullopt);
    EXPECT_LT(timer.elapsed(), quickly);

    timer.start();
    const auto removed = client.remove(key, 5000);
    ASSERT_TRUE(removed) << "remove never answered";
    EXPECT_FALSE(removed->isEmpty());
    EXPECT_LT(timer.elapsed(), quickly);
}

} // namespace
