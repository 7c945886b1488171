#include "platform/secrets/LibSecret.h"
#include "platform/secrets/SecretServiceStore.h"
#include "tests/platform/support/AwaitTask.h"
#include "tests/platform/support/BusCalls.h"
#include "tests/platform/support/PrivateSecretService.h"
#include "tests/support/HeapInUse.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using test::awaitTask;
using test::BusCalls;

// Hands what the bus has told this process (the name's new owner among it) to whoever listens on
// the main context, as the desk's loop would have done before its next read.
void hearTheBus()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

const std::string service = "org.pelorin.test.read";
const QString token = QStringLiteral("vnt_0123456789abcdefABCDEF-_");

class SecretServiceReadTest : public test::SecretServiceTest {
public:
    bool storeToken(const std::string& account) { return awaitTask(store.set(token, QString::fromStdString(account))); }
    bool storeBytes(const std::string& account, std::string_view bytes)
    {
        return secretService().writeRawItem(service, account, bytes, "text/plain");
    }
    bool lock() { return secretService().lockDefaultCollection(); }
    bool unlock() { return secretService().unlockDefaultCollection(); }
    bool stopKeyring()
    {
        stopped_ = secretService().stopKeyring();
        return stopped_;
    }
    bool restartKeyring()
    {
        const bool restarted = secretService().restartKeyring();
        stopped_ = stopped_ && !restarted;
        return restarted;
    }

protected:
    void SetUp() override
    {
        test::SecretServiceTest::SetUp();
        BusCalls::instance();
    }
    void TearDown() override
    {
        // A test that stopped the keyring and failed before bringing it back leaves one for the next.
        if (stopped_)
            EXPECT_TRUE(secretService().restartKeyring());
        test::SecretServiceTest::TearDown();
    }

    SecretServiceStore store{QString::fromStdString(service)};

private:
    bool stopped_ = false;
};

using Calls = std::vector<std::string>;
using Step = std::function<bool(SecretServiceReadTest&)>;

// A read after the world changed since the store's last one. Each row holds what the read
// answers, what it asks of the bus where that is fixed, and the road out: what the next read
// answers once the owner has mended the world (unlocked, started the keyring again).
struct ReadRow {
    const char* name;
    std::function<bool(SecretServiceReadTest&, const std::string& account)> item;
    Step change;
    std::optional<QString> get;
    std::optional<SecretStoreError> strictError;  // none: the strict read answers what get answers
    std::optional<Calls> calls;                   // none: not held to any (a new session is agreed)
    Step mend;
    std::optional<QString> mended;
};

TEST_F(SecretServiceReadTest, AReadAsksNoMoreThanItTellsAndFindsItsWayBack)
{
    const auto stored = [](SecretServiceReadTest& t, const std::string& account) { return t.storeToken(account); };
    const auto none = [](SecretServiceReadTest&, const std::string&) { return true; };
    const Step nothing = [](SecretServiceReadTest&) { return true; };
    const Step lock = [](SecretServiceReadTest& t) { return t.lock(); };
    const Step unlock = [](SecretServiceReadTest& t) { return t.unlock(); };
    const Step restart = [](SecretServiceReadTest& t) { return t.restartKeyring(); };
    const Step restartAndHear = [](SecretServiceReadTest& t) {
        const bool restarted = t.restartKeyring();
        hearTheBus();
        return restarted;
    };
    const Step stop = [](SecretServiceReadTest& t) { return t.stopKeyring(); };
    const auto notText = [](SecretServiceReadTest& t, const std::string& account) {
        return t.storeBytes(account, std::string_view("\xff\xfe\x00\x01", 4));
    };
    const Calls searchAndSecret = {"SearchItems", "GetSecrets"};
    const Calls searchAlone = {"SearchItems"};
    constexpr auto unreadable = SecretStoreError::unreadable;
    const std::vector<ReadRow> rows = {
        {"found", stored, nothing, token, std::nullopt, searchAndSecret, nothing, token},
        {"missing", none, nothing, std::nullopt, std::nullopt, searchAlone, nothing, std::nullopt},
        {"locked", stored, lock, std::nullopt, unreadable, searchAlone, unlock, token},
        {"not UTF-8", notText, nothing, std::nullopt, unreadable, searchAndSecret, nothing, std::nullopt},
        {"keyring restarted", stored, restart, token, std::nullopt, std::nullopt, nothing, token},
        {"keyring restarted, the main loop turned since", stored, restartAndHear, token, std::nullopt, std::nullopt,
         nothing, token},
        {"keyring gone", stored, stop, std::nullopt, unreadable, std::nullopt, restart, token},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string account = uniqueAccount(row.name);
        const QString acct = QString::fromStdString(account);
        ASSERT_TRUE(row.item(*this, account));
        awaitTask(store.get(acct));
        ASSERT_TRUE(row.change(*this));

        BusCalls::instance().start();
        EXPECT_EQ(awaitTask(store.get(acct)), row.get);
        const Calls calls = BusCalls::instance().stop();
        if (row.calls)
            EXPECT_EQ(calls, *row.calls);
        for (const std::string& call : calls)
            EXPECT_TRUE(call != "Unlock" && call != "Prompt") << "a read asked for " << call;

        const auto strict = awaitTask(store.readForPairing(acct));
        if (row.strictError) {
            ASSERT_FALSE(strict);
            EXPECT_EQ(strict.error(), *row.strictError);
        } else {
            ASSERT_TRUE(strict);
            EXPECT_EQ(*strict, row.get);
        }

        ASSERT_TRUE(row.mend(*this));
        EXPECT_EQ(awaitTask(store.get(acct)), row.mended) << "the next read once mended";
    }
}

// How many of `reads` reads, one after another in one task as the desk's requests make them,
// answered `expected`.
QCoro::Task<int> readsAnswering(SecretServiceStore& store, QString account, int reads, std::optional<QString> expected)
{
    int answered = 0;
    for (int i = 0; i < reads; ++i)
        answered += (co_await store.get(account)) == expected ? 1 : 0;
    co_return answered;
}

// The desk reads a token before every request to a gateway, thousands an hour: a read keeps
// nothing of what the service answered. The secret's own call once kept every answer, about
// 1.3 KB a read.
TEST_F(SecretServiceReadTest, ReadsKeepNothingOfTheServicesAnswers)
{
    struct Row {
        const char* item;
        std::function<bool(SecretServiceReadTest&, const std::string& account)> store;
        std::optional<QString> read;
    };
    const std::vector<Row> rows = {
        {"a token", [](SecretServiceReadTest& t, const std::string& account) { return t.storeToken(account); }, token},
        {"bytes that are not UTF-8",
         [](SecretServiceReadTest& t, const std::string& account) {
             return t.storeBytes(account, std::string_view("\xff\xfe\x00\x01", 4));
         },
         std::nullopt},
    };
    constexpr int reads = 1000;
    constexpr qint64 kept = 256 * 1024;  // a fifth of what the answers once left behind
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        const QString account = QString::fromStdString(uniqueAccount(row.item));
        ASSERT_TRUE(row.store(*this, account.toStdString()));
        // The worker's and the bus's own first allocations.
        ASSERT_EQ(awaitTask(readsAnswering(store, account, 50, row.read)), 50);
        const qint64 before = test::heapInUse();
        ASSERT_EQ(awaitTask(readsAnswering(store, account, reads, row.read)), reads);
        const qint64 after = test::heapInUse();
        EXPECT_LT(after, before + kept) << reads << " reads left " << (after - before) << " bytes more on the heap";
    }
}

} // namespace
} // namespace pelorin
