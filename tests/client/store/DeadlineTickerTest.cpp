/*
 * Runs DeadlineTicker on a VirtualClock, so waits of seconds or minutes take no real time. The
 * tests hand the ticker a list of instants, move the clock and read revision(), which counts the
 * distinct instants that passed while being waited for.
 */
#include "client/store/DeadlineTicker.h"

#include "client/core/async/VirtualClock.h"

#include <gtest/gtest.h>

namespace pelorin::ticker_test {

using namespace std::chrono_literals;

class DeadlineTickerTest : public ::testing::Test {
protected:
    DeadlineTicker::Instant at(std::chrono::milliseconds fromNow) const { return clock.wall().now() + fromNow; }

    VirtualClock clock;
    // Takes both of the clock's time sources, so clock must stay declared before it.
    DeadlineTicker ticker{clock.wall(), clock.continuous()};
};

TEST_F(DeadlineTickerTest, NothingAheadLeavesItIdle)
{
    ticker.replaceDeadlines({});
    EXPECT_FALSE(ticker.waiting());
    ticker.replaceDeadlines({at(-1s), at(0ms)});  // an instant equal to now is not waited for
    EXPECT_FALSE(ticker.waiting());
    clock.advance(10s);
    EXPECT_EQ(ticker.revision(), 0);
}

TEST_F(DeadlineTickerTest, RisesOnceForEachDistinctInstantAsItPasses)
{
    ticker.replaceDeadlines({at(1s), at(2s), at(2s), at(5s)});
    std::vector<qint64> seen;
    // The steps add up to 0.999, 1, 2, 4, 5 and 6 s. The doubled 2 s instant raises the revision
    // once, and 4 s passes nothing.
    const std::chrono::milliseconds steps[] = {999ms, 1ms, 1s, 2s, 1s, 1s};
    for (const auto step : steps) {
        clock.advance(step);
        seen.push_back(ticker.revision());
    }
    EXPECT_EQ(seen, (std::vector<qint64>{0, 1, 2, 2, 3, 3}));
    EXPECT_TRUE(ticker.deadlines().empty());
    EXPECT_FALSE(ticker.waiting());
}

TEST_F(DeadlineTickerTest, ReplacingTheListDropsTheWaitInProgress)
{
    ticker.replaceDeadlines({at(1s)});
    ticker.replaceDeadlines({at(3s)});
    clock.advance(2s);
    EXPECT_EQ(ticker.revision(), 0);
    clock.advance(1s);
    EXPECT_EQ(ticker.revision(), 1);
}

TEST_F(DeadlineTickerTest, CountsWhileTheComputerSleeps)
{
    ticker.replaceDeadlines({at(60s)});
    // Two minutes of sleep cover the 60 s deadline without any advance().
    clock.suspend(2min);
    clock.settle();
    EXPECT_EQ(ticker.revision(), 1);
}

TEST(DeadlineTickerNextTest, EarliestStrictlyLater)
{
    const DeadlineTicker::Instant t0{std::chrono::seconds(100)};
    // The list is unsorted on purpose, and t0 itself does not qualify.
    EXPECT_EQ(DeadlineTicker::next({t0 + 5s, t0 + 1s, t0}, t0), t0 + 1s);
    EXPECT_EQ(DeadlineTicker::next({t0, t0 - 1s}, t0), std::nullopt);
    EXPECT_EQ(DeadlineTicker::next({}, t0), std::nullopt);
}

} // namespace pelorin::ticker_test
