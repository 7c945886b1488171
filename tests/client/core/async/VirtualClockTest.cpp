/*
 * Checks the VirtualClock on which the other async tests rely: sleepers wake in deadline order, at
 * the exact virtual time, and by the rules of the wall, monotonic or continuous clock they sleep
 * on. Sleeping coroutines note their name, the monotonic time of waking and whether they were
 * cancelled. Time moves only when a test advances, suspends or sets the clock, so the notes can be
 * compared exactly.
 */
#include "client/core/async/VirtualClock.h"

#include "AsyncTestSupport.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::started;
using ::testing::ElementsAre;

// One note of a sleeper that woke. Equality and the stream output serve gmock's comparisons and
// failure messages.
struct Wake {
    std::string name;
    std::chrono::nanoseconds at;  // monotonic time since the test began
    Slept slept;
    bool operator==(const Wake&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Wake& wake)
{
    return out << wake.name << "@" << std::chrono::duration_cast<std::chrono::milliseconds>(wake.at).count()
               << "ms" << (wake.slept == Slept::cancelled ? " cancelled" : "");
}

class VirtualClockTest : public ::testing::Test {
protected:
    std::chrono::nanoseconds sinceStart() const { return clock.monotonic().now() - start; }

    VirtualClock clock;
    // Initialised from clock, so it must stay declared after it.
    const std::chrono::steady_clock::time_point start = clock.monotonic().now();
    std::shared_ptr<std::vector<Wake>> wakes = std::make_shared<std::vector<Wake>>();
};

// Sleeps on any of the three clocks but notes the time on the monotonic one, so that wakes from
// different clocks can be compared on one scale.
template <class C>
QCoro::Task<> sleepAndNote(Clock<C>* clock, MonotonicClock* monotonic, std::chrono::steady_clock::time_point start,
                           std::string name, std::chrono::nanoseconds span, CancellationToken token,
                           std::shared_ptr<std::vector<Wake>> wakes)
{
    // The cast is needed because a clock may count in coarser units than nanoseconds, and such a
    // conversion is not implicit.
    const Slept slept = co_await clock->sleepFor(std::chrono::duration_cast<typename C::duration>(span), token);
    wakes->push_back({name, monotonic->now() - start, slept});
}

TEST_F(VirtualClockTest, FiresDueSleepersInDeadlineOrderAndEqualDeadlinesInTheOrderTheyBegan)
{
    struct Case {
        const char* name;
        std::chrono::nanoseconds span;
        int clockKind;  // 0 wall, 1 monotonic, 2 continuous
    };
    // Listed out of deadline order and with the clocks mixed. At 1 s the order of beginning is m1,
    // w1, c1, and at 2 s it is w2, m2, so neither the kind of clock nor the name decides a tie.
    const std::vector<Case> cases = {
        {"c3", 3s, 2}, {"m1", 1s, 1}, {"w2", 2s, 0}, {"m2", 2s, 1}, {"w1", 1s, 0}, {"m9", 9s, 1}, {"c1", 1s, 2},
    };
    for (const auto& c : cases) {
        const CancellationToken never;
        if (c.clockKind == 0)
            sleepAndNote(&clock.wall(), &clock.monotonic(), start, c.name, c.span, never, wakes);
        else if (c.clockKind == 1)
            sleepAndNote(&clock.monotonic(), &clock.monotonic(), start, c.name, c.span, never, wakes);
        else
            sleepAndNote(&clock.continuous(), &clock.monotonic(), start, c.name, c.span, never, wakes);
    }

    clock.advance(5s);

    EXPECT_THAT(*wakes, ElementsAre(Wake{"m1", 1s, Slept::elapsed}, Wake{"w1", 1s, Slept::elapsed},
                                    Wake{"c1", 1s, Slept::elapsed}, Wake{"w2", 2s, Slept::elapsed},
                                    Wake{"m2", 2s, Slept::elapsed}, Wake{"c3", 3s, Slept::elapsed}));
    EXPECT_EQ(sinceStart(), 5s);
    // Only m9 is left, as its 9 s lie beyond the 5 s advance.
    EXPECT_EQ(clock.sleepers(), 1u);
}

TEST_F(VirtualClockTest, ASleeperWaitsForItsWholeSpan)
{
    sleepAndNote(&clock.monotonic(), &clock.monotonic(), start, "m5", 5s, {}, wakes);
    // One millisecond short of the span must wake nobody; the next one completes 4999 + 1 = 5000
    // ms.
    clock.advance(4999ms);
    EXPECT_TRUE(wakes->empty());
    clock.advance(1ms);
    EXPECT_THAT(*wakes, ElementsAre(Wake{"m5", 5s, Slept::elapsed}));
}

TEST_F(VirtualClockTest, ACancelledSleepSaysSoAndTimeStandsStill)
{
    CancellationSource source;
    sleepAndNote(&clock.monotonic(), &clock.monotonic(), start, "m60", 60s, source.token(), wakes);
    source.cancel();
    // Gives the cancelled sleeper its chance to resume without an advance, hence the wake at 0 s.
    clock.settle();

    EXPECT_THAT(*wakes, ElementsAre(Wake{"m60", 0s, Slept::cancelled}));
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(VirtualClockTest, SleepsThatNeedNoWaitingEndAtOnce)
{
    CancellationSource cancelled;
    cancelled.cancel();
    // Neither sleep needs an advance or a settle. The two differ in their answer: a token
    // cancelled beforehand gives cancelled, a deadline already past gives elapsed.
    const auto onCancelledToken = started(clock.monotonic().sleepFor(1s, cancelled.token()));
    const auto pastDeadline = started(clock.wall().sleepUntil(clock.wall().now() - 1s, {}));

    EXPECT_TRUE(onCancelledToken->done);
    EXPECT_EQ(onCancelledToken->value, Slept::cancelled);
    EXPECT_TRUE(pastDeadline->done);
    EXPECT_EQ(pastDeadline->value, Slept::elapsed);
}

// A sleeper that, once awake, posts work to the main loop which starts one more sleep.
QCoro::Task<> wakeAndPost(VirtualClock* clock, std::chrono::steady_clock::time_point start,
                          std::shared_ptr<std::vector<Wake>> wakes)
{
    const CancellationToken never;
    co_await clock->monotonic().sleepFor(1s, never);
    wakes->push_back({"first", clock->monotonic().now() - start, Slept::elapsed});
    // The queued connection puts the lambda in the event loop instead of running it here, so the
    // new sleep begins only when posted events are handled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [clock, start, wakes] { sleepAndNote(&clock->monotonic(), &clock->monotonic(), start, "posted", 500ms, {}, wakes); },
        Qt::QueuedConnection);
}

TEST_F(VirtualClockTest, WorkPostedByASleeperRunsBeforeTimeMovesOn)
{
    wakeAndPost(&clock, start, wakes);
    sleepAndNote(&clock.monotonic(), &clock.monotonic(), start, "second", 2s, {}, wakes);

    // One advance passes 1 s, 1.5 s and 2 s. If posted events waited until the advance was over,
    // the 500 ms sleep would begin at 3 s, and its wake would be missing between the other two.
    clock.advance(3s);

    EXPECT_THAT(*wakes, ElementsAre(Wake{"first", 1s, Slept::elapsed}, Wake{"posted", 1500ms, Slept::elapsed},
                                    Wake{"second", 2s, Slept::elapsed}));
}

TEST_F(VirtualClockTest, SuspendMovesWallAndContinuousTimeButNotMonotonic)
{
    const auto wallBefore = clock.wall().now();
    const auto continuousBefore = clock.continuous().now();
    sleepAndNote(&clock.monotonic(), &clock.monotonic(), start, "monotonic", 10s, {}, wakes);
    sleepAndNote(&clock.continuous(), &clock.monotonic(), start, "continuous", 10s, {}, wakes);
    sleepAndNote(&clock.wall(), &clock.monotonic(), start, "wall", 20s, {}, wakes);

    // The 60 s of suspension pass the continuous deadline at 10 s and the wall deadline at 20 s.
    // Both wakes are noted at 0 s because monotonic time stands still meanwhile.
    clock.suspend(1min);

    EXPECT_THAT(*wakes, ElementsAre(Wake{"continuous", 0s, Slept::elapsed}, Wake{"wall", 0s, Slept::elapsed}));
    EXPECT_EQ(clock.wall().now() - wallBefore, 1min);
    EXPECT_EQ(clock.continuous().now() - continuousBefore, 1min);
    EXPECT_EQ(sinceStart(), 0s);

    // The monotonic sleeper still needs its full 10 s, as the suspension counted for nothing.
    clock.advance(10s);
    EXPECT_EQ(wakes->back(), (Wake{"monotonic", 10s, Slept::elapsed}));
}

TEST_F(VirtualClockTest, SettingTheWallClockWakesOnlyWallSleepersItPasses)
{
    const auto noon = VirtualClock::defaultWallStart() + 3h;
    const auto wallSleep = started(clock.wall().sleepUntil(noon, {}));
    sleepAndNote(&clock.monotonic(), &clock.monotonic(), start, "monotonic", 1s, {}, wakes);

    // A wall deadline is a point in time: setting the clock to a minute before it leaves the
    // sleeper asleep, setting it past wakes it. The monotonic sleeper is untouched by the jump of
    // three hours.
    clock.setWall(noon - 1min);
    EXPECT_FALSE(wallSleep->done);
    clock.setWall(noon + 1min);
    EXPECT_TRUE(wallSleep->done);
    EXPECT_TRUE(wakes->empty());
    EXPECT_EQ(clock.wall().now(), noon + 1min);
}

TEST(VirtualClockEndTest, SleepersLeftWhenTheClockGoesAreCancelled)
{
    // Declared outside the inner block, so the outcome can still be read after the clock has been
    // destroyed.
    std::shared_ptr<test::Outcome<Slept>> sleep;
    {
        VirtualClock clock;
        sleep = started(clock.monotonic().sleepFor(1h, {}));
        EXPECT_FALSE(sleep->done);
    }
    EXPECT_TRUE(sleep->done);
    EXPECT_EQ(sleep->value, Slept::cancelled);
}

} // namespace
} // namespace pelorin
