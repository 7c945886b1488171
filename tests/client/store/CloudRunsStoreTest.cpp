/*
 * Checks a store of cloud run reports while its gateway read is under way, after it succeeds or
 * fails, and when the store is destroyed first. The fake gateway suspends each read in a queue,
 * and answer() resumes the oldest one on the caller's stack. No event loop is needed, and a test
 * can look at the store as soon as answer() returns. Counting the store's changed signals shows
 * how many reads it has reported.
 */
#include "client/store/CloudRunsStore.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <memory>

namespace pelorin {
namespace {

using Read = Expected<CloudRunsReport, GatewayFailure>;

// A gateway whose reads wait until the test answers them, one at a time, in order.
class FakeCloudRuns : public CloudRunsServing {
public:
    QCoro::Task<Read> cloudRuns() override
    {
        ++requests;
        // Shared between the queue and this coroutine's frame, so it outlives its removal from the
        // queue and is still there when the answer is moved out.
        auto pending = std::make_shared<Pending>();
        pending_.push_back(pending);
        co_await Wait{pending.get()};
        co_return std::move(*pending->answer);
    }

    void answer(Read read)
    {
        // On an empty queue the assertion fails the test and returns, so nothing is resumed
        // without a waiting read.
        ASSERT_FALSE(pending_.empty());
        const std::shared_ptr<Pending> next = pending_.front();
        pending_.pop_front();
        // The answer has to be in place before resume(), because the coroutine reads it straight
        // away. The entry has already left the queue, so a read started by the resumed code would
        // simply join the end.
        next->answer = std::move(read);
        next->waiter.resume();
    }

    int requests = 0;

private:
    struct Pending {
        std::coroutine_handle<> waiter;
        std::optional<Read> answer;
    };
    // Holds a plain pointer: g++ 12 may destroy a temporary awaiter twice, which a member with a
    // destructor would not survive. The frame's `pending` keeps the state alive.
    struct Wait {
        Pending* pending;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { pending->waiter = h; }
        void await_resume() const noexcept {}
    };

    std::deque<std::shared_ptr<Pending>> pending_;
};

// Reports differ only in `generatedAt`, which is enough for the tests to tell an old report from a
// new one by comparison.
CloudRunsReport reportAt(double generatedAt)
{
    CloudRun run;
    run.request = QStringLiteral("req-1");
    return CloudRunsReport{generatedAt, QStringLiteral("/var/receipts"), {run}, {}};
}

class CloudRunsStoreTest : public ::testing::Test {
protected:
    CloudRunsStoreTest()
    {
        QObject::connect(&store, &CloudRunsStore::changed, [this] { ++changes; });
    }

    std::shared_ptr<FakeCloudRuns> gateway = std::make_shared<FakeCloudRuns>();
    CloudRunsStore store{Host::demo(), gateway};
    int changes = 0;
};

TEST_F(CloudRunsStoreTest, StartsEmpty)
{
    EXPECT_EQ(store.host(), Host::demo());
    EXPECT_EQ(store.report(), std::nullopt);
    EXPECT_EQ(store.error(), std::nullopt);
    EXPECT_FALSE(store.isRefreshing());
}

TEST_F(CloudRunsStoreTest, AFailureKeepsTheLastGoodReport)
{
    // The refresh runs up to the gateway's wait within this call, so the store is already
    // refreshing, but the signal comes only when the read ends.
    QCoro::Task<> first = store.refresh();
    EXPECT_TRUE(store.isRefreshing());
    EXPECT_EQ(changes, 0);
    gateway->answer(reportAt(1));
    EXPECT_FALSE(store.isRefreshing());
    EXPECT_EQ(store.report(), reportAt(1));
    EXPECT_EQ(store.error(), std::nullopt);
    EXPECT_EQ(changes, 1);

    QCoro::Task<> second = store.refresh();
    // The failure's message is put behind a fixed opening, and the report from the first read
    // stays next to the error until a later success clears it.
    gateway->answer(Unexpected{GatewayFailure{500, "oops", "The computer had a problem."}});
    EXPECT_FALSE(store.isRefreshing());
    EXPECT_EQ(store.report(), reportAt(1));
    EXPECT_EQ(store.error(), "Cloud runs could not be read: The computer had a problem.");
    EXPECT_EQ(changes, 2);

    QCoro::Task<> third = store.refresh();
    gateway->answer(reportAt(2));
    EXPECT_EQ(store.report(), reportAt(2));
    EXPECT_EQ(store.error(), std::nullopt);
    EXPECT_EQ(gateway->requests, 3);
}

TEST_F(CloudRunsStoreTest, AnOlderGatewayGetsTheUpdateSentence)
{
    QCoro::Task<> task = store.refresh();
    // Status 404 is answered with a sentence of its own, and the gateway's "Not found." does not
    // appear in it.
    gateway->answer(Unexpected{GatewayFailure{404, "", "Not found."}});
    EXPECT_EQ(store.error(), QString::fromUtf8(u8"This computer\u2019s Desk version does not list cloud runs yet; "
                                               u8"update Pelorin Desk on it to see them here."));
    EXPECT_EQ(store.report(), std::nullopt);
}

TEST_F(CloudRunsStoreTest, ASecondRefreshDuringARead)
{
    QCoro::Task<> first = store.refresh();
    // The second call joins no new read to the queue: one request is counted, and its single
    // answer gives a single signal.
    QCoro::Task<> second = store.refresh();
    EXPECT_EQ(gateway->requests, 1);
    gateway->answer(reportAt(1));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(store.isRefreshing());

    // Once the read is over, a refresh reads again.
    QCoro::Task<> third = store.refresh();
    EXPECT_EQ(gateway->requests, 2);
    gateway->answer(reportAt(2));
}

TEST(CloudRunsStoreLifetimeTest, AStoreGoneDuringItsReadIsLeftAlone)
{
    auto gateway = std::make_shared<FakeCloudRuns>();
    auto store = std::make_unique<CloudRunsStore>(Host::demo(), gateway);
    int changes = 0;
    QObject::connect(store.get(), &CloudRunsStore::changed, [&] { ++changes; });
    QCoro::Task<> task = store->refresh();
    // The refresh is suspended inside the gateway's read here. The test's own pointer keeps the
    // gateway alive, so the answer still resumes the coroutine, which must then finish without
    // touching the store or signalling.
    store.reset();
    gateway->answer(reportAt(1));
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace pelorin
