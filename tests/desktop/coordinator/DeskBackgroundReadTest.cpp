/*
 * Runs reads through a holder that keeps at most one going, and checks that a place key includes
 * visibility. Each read sleeps on a virtual clock and counts whether it finished or was cancelled,
 * so a test moves time and compares the counters with what the holder reports.
 */
#include "desktop/coordinator/DeskBackgroundRead.h"

#include "client/core/async/VirtualClock.h"
#include "desktop/coordinator/DeskPlaceKey.h"

#include <QUuid>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

// A read that sleeps on the virtual clock and counts how it ended.
struct SleepyReads {
    VirtualClock clock;
    int started = 0;
    int finished = 0;
    int cancelled = 0;

    // A static coroutine takes what it needs as parameters, which are copied into its frame. A
    // coroutine lambda would reach its captures through the lambda object, which may be gone when
    // the sleep ends.
    static QCoro::Task<> read(SleepyReads* self, std::chrono::seconds span, CancellationToken token)
    {
        ++self->started;
        const Slept slept = co_await self->clock.monotonic().sleepFor(span, token);
        if (slept == Slept::cancelled)
            ++self->cancelled;
        else
            ++self->finished;
    }

    DeskBackgroundRead::Read sleeping(std::chrono::seconds span)
    {
        return [this, span](CancellationToken token) { return read(this, span, std::move(token)); };
    }
};

TEST(DeskBackgroundReads, StartWhileRunningIsDropped)
{
    SleepyReads reads;
    DeskBackgroundRead holder;
    holder.start(reads.sleeping(5s));
    // The second read would end after 1 s. It is dropped and not queued, so started stays at 1.
    holder.start(reads.sleeping(1s));
    EXPECT_EQ(reads.started, 1);
    EXPECT_TRUE(holder.isRunning());
    reads.clock.advance(5s);
    EXPECT_EQ(reads.finished, 1);
    EXPECT_FALSE(holder.isRunning());
}

TEST(DeskBackgroundReads, CancelledReadLeavesTheNewReadsHandleAlone)
{
    SleepyReads reads;
    DeskBackgroundRead holder;
    holder.start(reads.sleeping(5s));
    holder.cancel();
    // The holder is free as soon as it cancels, although the old read has not yet ended.
    EXPECT_FALSE(holder.isRunning());
    holder.start(reads.sleeping(10s));
    EXPECT_EQ(reads.started, 2);
    reads.clock.settle();  // the cancelled read ends now
    EXPECT_EQ(reads.cancelled, 1);
    // The old read's end must not clear the handle, which by now belongs to the 10 s read.
    EXPECT_TRUE(holder.isRunning());
    reads.clock.advance(10s);
    EXPECT_EQ(reads.finished, 1);
    EXPECT_FALSE(holder.isRunning());
}

TEST(DeskBackgroundReads, ReadEndingAfterTheHolderIsGoneTouchesNothing)
{
    SleepyReads reads;
    {
        DeskBackgroundRead holder;
        holder.start(reads.sleeping(1s));
    }
    // The holder is destroyed without a cancel, and its read still runs to the end.
    reads.clock.advance(1s);
    EXPECT_EQ(reads.finished, 1);
}

TEST(DeskPlaceKeys, VisibilityIsPartOfTheIdentity)
{
    const QUuid id = QUuid::createUuid();
    const DeskPlaceKey<QUuid> shown{id, true};
    const DeskPlaceKey<QUuid> hidden{id, false};
    EXPECT_NE(shown, hidden);
    EXPECT_EQ(shown, (DeskPlaceKey<QUuid>{id, true}));
    // The id is the same in both, so the hashes can differ only through the visibility flag.
    EXPECT_NE(qHash(shown), qHash(hidden));
}

} // namespace
} // namespace pelorin
