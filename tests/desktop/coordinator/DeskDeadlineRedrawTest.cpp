/*
 * Drives the redraw loop on a virtual clock and counts its calls. The loop walks the schedule's
 * ticks, sleeps until each one and redraws for an owner, until the owner goes or the token is
 * cancelled. Each test settles the clock first, so the loop has reached its first sleep before
 * time moves.
 */
#include "desktop/coordinator/DeskDeadlineRedraw.h"

#include "client/core/async/VirtualClock.h"

#include <QObject>

#include <gmock/gmock.h>

#include <memory>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

// A view's redraws over one deadline 4 s away and a 15 s backstop, on the virtual clock.
struct Redraws {
    VirtualClock clock;
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    CancellationSource source;
    int redrawn = 0;
    // Declared last because its initializer uses the clock, the owner and the token, and members
    // are initialized in order of declaration. Its ticks are 0, 4.5, 15 and 30 s.
    QCoro::Task<> loop = redrawAtTicks(DeskDeadlineSchedule{{clock.wall().now() + 4s}, 15}.entries(clock.wall().now()),
                                       clock.wall(), owner.get(), [this] { ++redrawn; }, source.token());
};

TEST(DeskDeadlineRedraw, RedrawsAtEachTickButTheStart)
{
    Redraws redraws;
    redraws.clock.settle();
    EXPECT_EQ(redraws.redrawn, 0) << "the start is drawn already";
    redraws.clock.advance(4500ms);
    EXPECT_EQ(redraws.redrawn, 1) << "half a second after the deadline";
    // 4.5 s and 10.5 s make 15 s, exactly the backstop.
    redraws.clock.advance(10500ms);
    EXPECT_EQ(redraws.redrawn, 2) << "the backstop";
    redraws.clock.advance(15s);
    EXPECT_EQ(redraws.redrawn, 3);
    redraws.source.cancel();
    redraws.clock.settle();
    // No sleeper left means that the loop has ended and is not just quiet.
    EXPECT_EQ(redraws.clock.sleepers(), 0u);
}

TEST(DeskDeadlineRedraw, EndsWhenTheOwnerGoes)
{
    Redraws redraws;
    redraws.clock.settle();
    // The loop is asleep when the owner goes, so it notices only on waking and must then end
    // without drawing.
    redraws.owner.reset();
    redraws.clock.advance(30s);
    EXPECT_EQ(redraws.redrawn, 0);
    EXPECT_EQ(redraws.clock.sleepers(), 0u) << "the loop ended at its next tick";
}

TEST(DeskDeadlineRedraw, EndsWhenCancelled)
{
    Redraws redraws;
    redraws.clock.settle();
    redraws.source.cancel();
    redraws.clock.settle();
    // Cancelling wakes the sleep itself: no time has passed, yet nothing is waiting.
    EXPECT_EQ(redraws.clock.sleepers(), 0u);
    redraws.clock.advance(30s);
    EXPECT_EQ(redraws.redrawn, 0);
}

} // namespace
} // namespace pelorin
