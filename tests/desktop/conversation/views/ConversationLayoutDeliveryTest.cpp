/*
 * Steps the layout delivery through time on a virtual clock, so waits are exact to the millisecond
 * and no test really sleeps. The first enqueue of a burst starts a 34 ms wait; later ones replace
 * the pending action without moving that deadline, and the last one runs when the wait ends.
 * Cancelling or destroying the delivery drops the pending action.
 */
#include "desktop/conversation/views/ConversationLayoutDelivery.h"

#include "client/core/async/VirtualClock.h"

#include <gmock/gmock.h>

#include <memory>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct DeliveryFixture : ::testing::Test {
    // Must stay above delivery: members are built in declaration order, and delivery is
    // constructed from this clock.
    VirtualClock clock;
    std::vector<int> delivered;
    ConversationLayoutDelivery delivery{clock.monotonic()};

    ConversationLayoutDelivery::Action deliver(int which)
    {
        return [this, which] { delivered.push_back(which); };
    }
};

TEST_F(DeliveryFixture, ThreeLayoutsWithin10MillisecondsGiveOneDeliveryOfTheThird34AfterTheFirst)
{
    delivery.enqueue(deliver(1));
    clock.advance(5ms);
    delivery.enqueue(deliver(2));
    clock.advance(5ms);
    delivery.enqueue(deliver(3));
    EXPECT_TRUE(delivery.isScheduled());

    clock.advance(23ms);  // 33 ms after the first
    EXPECT_TRUE(delivered.empty());
    clock.advance(1ms);
    EXPECT_THAT(delivered, ElementsAre(3));
    EXPECT_FALSE(delivery.isScheduled());
    EXPECT_FALSE(delivery.hasPending());

    clock.advance(1s);
    EXPECT_THAT(delivered, ElementsAre(3));
}

TEST_F(DeliveryFixture, ALayoutAfterADeliveryStartsANewBurst)
{
    delivery.enqueue(deliver(1));
    clock.advance(34ms);
    delivery.enqueue(deliver(2));
    // The second layout came at 34 ms, so it is due at 68 ms; at 67 ms only the first has run.
    clock.advance(33ms);
    EXPECT_THAT(delivered, ElementsAre(1));
    clock.advance(1ms);
    EXPECT_THAT(delivered, ElementsAre(1, 2));
}

TEST_F(DeliveryFixture, CancelRunsNothingAndALaterLayoutIsScheduledAfresh)
{
    delivery.enqueue(deliver(1));
    clock.advance(20ms);
    delivery.cancel();
    EXPECT_FALSE(delivery.isScheduled());
    EXPECT_FALSE(delivery.hasPending());
    clock.advance(1s);
    EXPECT_TRUE(delivered.empty());

    // Enqueued before the cancelled sleep has even woken: its own 34 ms, not what was left.
    delivery.enqueue(deliver(2));
    delivery.cancel();
    delivery.enqueue(deliver(3));
    clock.advance(33ms);
    EXPECT_TRUE(delivered.empty());
    clock.advance(1ms);
    EXPECT_THAT(delivered, ElementsAre(3));
}

TEST(ConversationLayoutDeliveryTest, ADeliveryThatWentRunsNothing)
{
    VirtualClock clock;
    int runs = 0;
    auto delivery = std::make_unique<ConversationLayoutDelivery>(clock.monotonic());
    delivery->enqueue([&runs] { ++runs; });
    // Destroyed with its action still pending. The clock lives on, so advancing it past 34 ms
    // shows that the leftover wait does not touch the action.
    delivery.reset();
    clock.advance(1s);
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace pelorin
