#include "client/core/async/RealClock.h"

#include "AsyncTestSupport.h"

#include <gtest/gtest.h>

#include <time.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;
using test::started;

// The real clocks are checked against the kernel itself: a few milliseconds of real waiting
// is the only way to see a kernel timer fire.
template <class C>
class RealClockTest : public ::testing::Test {
protected:
    RealClock<C> clock;
};

using RealClocks = ::testing::Types<std::chrono::system_clock, std::chrono::steady_clock, BootClock>;
TYPED_TEST_SUITE(RealClockTest, RealClocks);

TYPED_TEST(RealClockTest, ASleepEndsOnceItsDeadlineHasPassed)
{
    const auto deadline = this->clock.now() + 5ms;
    const auto sleep = started(this->clock.sleepUntil(deadline, {}));
    // A busy machine may hold this thread past the deadline before it looks; done is only
    // wrong while the deadline still lies ahead.
    const bool doneAtOnce = sleep->done;
    const auto lookedAt = this->clock.now();
    if (doneAtOnce) {
        EXPECT_GE(lookedAt, deadline);
    }
    ASSERT_TRUE(spinUntil([&] { return sleep->done; }));
    EXPECT_EQ(sleep->value, Slept::elapsed);
    EXPECT_GE(this->clock.now(), deadline);
}

TYPED_TEST(RealClockTest, ACancelledSleepEndsAtOnceAndSaysSo)
{
    CancellationSource source;
    const auto sleep = started(this->clock.sleepFor(1h, source.token()));
    source.cancel();
    ASSERT_TRUE(spinUntil([&] { return sleep->done; }, 1s));
    EXPECT_EQ(sleep->value, Slept::cancelled);
}

TYPED_TEST(RealClockTest, APassedDeadlineNeedsNoLoop)
{
    const auto sleep = started(this->clock.sleepUntil(this->clock.now() - 1s, {}));
    EXPECT_TRUE(sleep->done);
    EXPECT_EQ(sleep->value, Slept::elapsed);
}

TEST(BootClockTest, CountsAtLeastAsMuchAsTheMonotonicClock)
{
    const auto monotonic = std::chrono::steady_clock::now().time_since_epoch();
    const auto boot = BootClock::now().time_since_epoch();
    EXPECT_GE(boot, monotonic);
}

} // namespace
} // namespace pelorin
