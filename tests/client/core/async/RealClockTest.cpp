#include "client/core/async/RealClock.h"

#include "AsyncTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;
using test::started;

// The kernel timers this process holds open.
int openTimerDescriptors()
{
    int count = 0;
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = QByteArrayLiteral("/proc/self/fd/") + fd.toUtf8();
        const bool read = ::readlink(path.constData(), target, sizeof target - 1) > 0;
        if (read && std::string_view(target).ends_with("[timerfd]"))
            ++count;
    }
    return count;
}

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

// Many sleeps at once, as a desk with many computers holds them: each ends at its own deadline,
// in the order of their deadlines, whatever ends around it, and the loop watches one descriptor.
TYPED_TEST(RealClockTest, ManySleepsEachEndAtTheirOwnDeadline)
{
    struct Row {
        const char* name;
        int cancelled = -1;  // the sleep cancelled before any deadline, if any
    };
    const std::vector<Row> rows = {
        {"all left to their deadlines"},
        {"the earliest cancelled", 0},
        {"one in the middle cancelled", 3},
        {"the latest cancelled", 5},
    };
    constexpr int count = 6;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int timersBefore = openTimerDescriptors();
        const auto from = this->clock.now();
        std::vector<CancellationSource> sources(count);
        std::vector<std::shared_ptr<test::Outcome<Slept>>> sleeps;
        std::vector<int> endedInOrder;
        for (int i = 0; i < count; ++i) {
            // Started out of order: the latest first.
            const int at = count - 1 - i;
            auto task = [](Clock<TypeParam>& clock, typename Clock<TypeParam>::time_point deadline,
                           CancellationToken token, std::vector<int>& ended, int which) -> QCoro::Task<Slept> {
                const Slept slept = co_await clock.sleepUntil(deadline, token);
                ended.push_back(which);
                co_return slept;
            };
            sleeps.insert(sleeps.begin(), started(task(this->clock, from + 20ms + at * 10ms,
                                                       sources[std::size_t(at)].token(), endedInOrder, at)));
        }
        // One more at most: a sleep left waiting by another test holds the clock's timer already.
        EXPECT_LE(openTimerDescriptors(), timersBefore + 1) << "one timer for every sleep of this clock";
        // A busy machine may reach a deadline while the sleeps are still being started: such a
        // sleep ends at once, before the loop runs, and the order is asked of the rest.
        const std::vector<int> endedAtStart = endedInOrder;
        const auto waiting = [&](int i) { return std::ranges::find(endedAtStart, i) == endedAtStart.end(); };
        const bool cancelledWaiting = row.cancelled >= 0 && waiting(row.cancelled);
        if (cancelledWaiting)
            sources[std::size_t(row.cancelled)].cancel();
        const auto allEnded = [&] { return std::ranges::all_of(sleeps, [](const auto& sleep) { return sleep->done; }); };
        ASSERT_TRUE(spinUntil(allEnded)) << "a sleep never ended";
        std::vector<int> expected = endedAtStart;
        if (cancelledWaiting)
            expected.push_back(row.cancelled);
        for (int i = 0; i < count; ++i)
            if (i != row.cancelled && waiting(i))
                expected.push_back(i);
        EXPECT_EQ(endedInOrder, expected);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(sleeps[std::size_t(i)]->value, i == row.cancelled && cancelledWaiting ? Slept::cancelled
                                                                                          : Slept::elapsed)
                << i;
        const int last = row.cancelled == count - 1 ? count - 2 : count - 1;
        EXPECT_GE(this->clock.now(), from + 20ms + last * 10ms);
        EXPECT_EQ(openTimerDescriptors(), timersBefore) << "the timer outlived its last sleep";
    }
}

// A sleeper that starts its next sleep as it wakes (a loop that polls on a period) goes on.
TYPED_TEST(RealClockTest, ASleeperWakingStartsItsNextSleep)
{
    auto loop = [](Clock<TypeParam>& clock, int rounds) -> QCoro::Task<int> {
        int slept = 0;
        for (int i = 0; i < rounds; ++i)
            if (co_await clock.sleepFor(3ms, {}) == Slept::elapsed)
                ++slept;
        co_return slept;
    };
    const auto sleeper = started(loop(this->clock, 5));
    ASSERT_TRUE(spinUntil([&] { return sleeper->done; })) << "the sleeper stopped waking";
    EXPECT_EQ(sleeper->value, 5);
}

TEST(BootClockTest, CountsAtLeastAsMuchAsTheMonotonicClock)
{
    const auto monotonic = std::chrono::steady_clock::now().time_since_epoch();
    const auto boot = BootClock::now().time_since_epoch();
    EXPECT_GE(boot, monotonic);
}

} // namespace
} // namespace pelorin
