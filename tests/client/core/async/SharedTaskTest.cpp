/*
 * Checks that work wrapped in a SharedTask runs once however many coroutines await it, and that
 * its value or exception reaches early and late waiters alike. The slow coroutines add to a shared
 * count and then sleep on a VirtualClock, so they finish only when a test advances it. Waiters go
 * through started, whose outcome can be read while the waiter is still suspended.
 */
#include "client/core/async/SharedTask.h"

#include "client/core/async/VirtualClock.h"

#include "AsyncTestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::started;

// Slow work that counts how often it really ran.
QCoro::Task<QString> readOnce(MonotonicClock* clock, std::shared_ptr<int> runs, bool fail)
{
    // Counted before the first suspension, so the count shows a start even if the sleep is still
    // running.
    ++*runs;
    const CancellationToken never;
    co_await clock->sleepFor(1s, never);
    if (fail)
        throw std::runtime_error("the computer did not answer");
    co_return QStringLiteral("three sessions");
}

QCoro::Task<QString> waitFor(SharedTask<QString> shared)
{
    // The handle is a by-value parameter and so lives in the coroutine frame, which keeps it valid
    // across the wait whatever the caller does with its own.
    co_return co_await shared;
}

QCoro::Task<> refreshOnce(MonotonicClock* clock, std::shared_ptr<int> runs)
{
    ++*runs;
    const CancellationToken never;
    co_await clock->sleepFor(1s, never);
}

QCoro::Task<> join(SharedTask<> shared)
{
    co_await shared;
}

QCoro::Task<int> alreadyKnown()
{
    co_return 7;
}

QCoro::Task<int> waitForNumber(SharedTask<int> shared)
{
    co_return co_await shared;
}

class SharedTaskTest : public ::testing::Test {
protected:
    VirtualClock clock;
    std::shared_ptr<int> runs = std::make_shared<int>(0);
};

TEST_F(SharedTaskTest, AwaitedThreeTimesTheWorkRunsOnceAndEveryWaiterGetsTheResult)
{
    const SharedTask<QString> shared(readOnce(&clock.monotonic(), runs, false));
    const auto first = started(waitFor(shared));
    const auto second = started(waitFor(shared));
    const auto third = started(waitFor(shared));
    EXPECT_FALSE(first->done || second->done || third->done);

    clock.advance(1s);

    for (const auto& waiter : {first, second, third}) {
        ASSERT_TRUE(waiter->done);
        EXPECT_EQ(waiter->value, QStringLiteral("three sessions"));
    }
    EXPECT_EQ(*runs, 1);
    EXPECT_TRUE(shared.isDone());

    // A waiter that comes after the end gets the kept result with no further advance of the clock,
    // and the count stays at 1.
    const auto late = started(waitFor(shared));
    EXPECT_TRUE(late->done);
    EXPECT_EQ(late->value, QStringLiteral("three sessions"));
    EXPECT_EQ(*runs, 1);
}

TEST_F(SharedTaskTest, AnErrorIsKeptAndReachesEveryWaiter)
{
    const SharedTask<QString> shared(readOnce(&clock.monotonic(), runs, true));
    const auto first = started(waitFor(shared));
    const auto second = started(waitFor(shared));
    clock.advance(1s);
    const auto late = started(waitFor(shared));

    for (const auto& waiter : {first, second, late}) {
        ASSERT_TRUE(waiter->done);
        // A failed waiter has an empty value, so an error cannot be mistaken for an empty string.
        EXPECT_FALSE(waiter->value);
        EXPECT_EQ(waiter->errorText(), "the computer did not answer");
    }
    EXPECT_EQ(*runs, 1);
}

TEST_F(SharedTaskTest, CallersJoinARefreshAlreadyRunning)
{
    const SharedTask<> refresh(refreshOnce(&clock.monotonic(), runs));
    const auto first = started(join(refresh));
    const auto second = started(join(refresh));
    clock.advance(1s);
    EXPECT_TRUE(first->done && second->done);
    EXPECT_FALSE(first->error || second->error);
    EXPECT_EQ(*runs, 1);
}

TEST_F(SharedTaskTest, WorkThatNeededNoWaitingIsDoneAtOnce)
{
    const SharedTask<int> shared(alreadyKnown());
    EXPECT_TRUE(shared.isDone());
    const auto waiter = started(waitForNumber(shared));
    EXPECT_EQ(waiter->value, 7);
}

TEST_F(SharedTaskTest, TheWorkRunsOnWhenEveryHandleIsDropped)
{
    {
        const SharedTask<QString> shared(readOnce(&clock.monotonic(), runs, false));
    }
    // The handle is gone, yet the work is still asleep. Advancing by its 1 s span must bring the
    // sleepers from 1 to 0, which shows that it ended and was not just abandoned.
    EXPECT_EQ(clock.sleepers(), 1u);
    clock.advance(1s);
    EXPECT_EQ(clock.sleepers(), 0u);
    EXPECT_EQ(*runs, 1);
}

TEST_F(SharedTaskTest, AnEmptySharedTaskRefusesToBeAwaited)
{
    const auto waiter = started(waitFor(SharedTask<QString>()));
    ASSERT_TRUE(waiter->done);
    EXPECT_EQ(waiter->errorText(), "awaited an empty SharedTask");
}

} // namespace
} // namespace pelorin
