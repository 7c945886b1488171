/*
 * Drives a queue bounded by entry count and by bytes, to pin down when a push is accepted, waits
 * or ends, and what the reader then gets. started launches a push or a read without blocking the
 * test, and the virtual clock's settle and advance let the pending work run before its result is
 * looked at. Values reach the reader through a stream made from the queue, which turns each entry
 * into zero or more outputs. Finishing lets the reader drain what is queued, while cancelling
 * drops it.
 */
#include "client/core/async/VirtualClock.h"
#include "client/networking/BoundedSocketEvents.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::started;
using Queue = BoundedSocketEvents<QString>;

std::vector<QString> asIs(QString value)
{
    return {std::move(value)};
}

class BoundedSocketEventsTest : public ::testing::Test {
protected:
    // The byte limit applies to the sizes that callers state, not to the text itself: the tests
    // push one letter as 60 or 100 bytes. Push deadlines run on the continuous clock, which also
    // counts time spent asleep.
    std::shared_ptr<Queue> make(qint64 maxCount, qint64 maxBytes)
    {
        return Queue::make(maxCount, maxBytes, clock.continuous());
    }

    std::shared_ptr<EventStream<QString>> streamOf(const std::shared_ptr<Queue>& queue)
    {
        // The hook captures the fixture, so a stream must not outlive it.
        return queue->stream<QString>(&asIs, [this] { ++readerCancels; });
    }

    // Reads until the end of the stream, letting the loop run between reads.
    std::vector<QString> drain(const std::shared_ptr<EventStream<QString>>& stream)
    {
        std::vector<QString> read;
        for (;;) {
            const auto next = started(stream->next());
            clock.settle();
            EXPECT_TRUE(next->done);
            // There are two layers here: the outer value exists once the read is done, and the
            // inner one is empty at the end of the stream. A read that is still pending also
            // leaves the loop, after the failed expectation above, so a stalled queue cannot hang
            // the test.
            if (!next->done || !next->value->has_value())
                return read;
            read.push_back(**next->value);
        }
    }

    VirtualClock clock;
    int readerCancels = 0;
};

TEST_F(BoundedSocketEventsTest, TheByteLimitIsInclusiveAndABadSizeLeavesTheQueueAlone)
{
    struct Case {
        qint64 bytes;
        bool tryAccepted;
        PushResult pushed;
    };
    // The limit is 100 bytes, so 100 still fits and 101 does not. A negative size is reported as
    // tooLarge as well, so it cannot lower the byte total.
    const Case cases[] = {
        {0, true, PushResult::accepted},
        {100, true, PushResult::accepted},
        {101, false, PushResult::tooLarge},
        {-1, false, PushResult::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto tried = make(4, 100);
        EXPECT_EQ(tried->tryPush(QStringLiteral("x"), c.bytes), c.tryAccepted);
        EXPECT_EQ(tried->retainedBytes(), c.tryAccepted ? c.bytes : 0);
        EXPECT_EQ(tried->count(), c.tryAccepted ? 1 : 0);

        auto pushedInto = make(4, 100);
        const auto push = started(pushedInto->push(QStringLiteral("x"), c.bytes, 5s));
        clock.settle();
        // An entry of 101 bytes could not fit even in an empty queue, so the push ends at once
        // instead of waiting out its 5 s.
        ASSERT_TRUE(push->done);
        EXPECT_EQ(*push->value, c.pushed);
        EXPECT_EQ(pushedInto->retainedBytes(), c.pushed == PushResult::accepted ? c.bytes : 0);
    }
}

TEST_F(BoundedSocketEventsTest, BytesAddUpToTheLimitAndNoFurther)
{
    auto queue = make(16, 100);
    EXPECT_TRUE(queue->tryPush(QStringLiteral("a"), 60));
    // 60 + 41 = 101 is over the limit, while 60 + 40 = 100 just reaches it. The refused entry must
    // leave the total at 60 for the next one to fit.
    EXPECT_FALSE(queue->tryPush(QStringLiteral("b"), 41));
    EXPECT_TRUE(queue->tryPush(QStringLiteral("c"), 40));
    EXPECT_EQ(queue->retainedBytes(), 100);
    EXPECT_FALSE(queue->tryPush(QStringLiteral("d"), 1));
    // With the bytes used up, an entry of size 0 still fits, since the count is far from 16.
    EXPECT_TRUE(queue->tryPush(QStringLiteral("e"), 0));
}

TEST_F(BoundedSocketEventsTest, TheCountLimitHoldsForEmptyEntriesAndAPushWaitsForRoom)
{
    auto queue = make(16, 1024);
    auto stream = streamOf(queue);
    // Entries of 0 bytes use none of the byte limit, so it is the count alone that stops the
    // seventeenth.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(queue->tryPush(QString::number(i), 0));
    EXPECT_FALSE(queue->tryPush(QStringLiteral("over"), 0));

    const auto push = started(queue->push(QStringLiteral("waits"), 0, 5s));
    clock.settle();
    EXPECT_FALSE(push->done);
    EXPECT_TRUE(queue->hasWaitingProducer());

    const auto first = started(stream->next());
    clock.settle();
    // Reading "0" brings the count down to 15, and the waiting push takes the free place, which
    // makes it 16 again.
    EXPECT_EQ(**first->value, QStringLiteral("0"));
    ASSERT_TRUE(push->done);
    EXPECT_EQ(*push->value, PushResult::accepted);
    EXPECT_EQ(queue->count(), 16);
}

TEST_F(BoundedSocketEventsTest, AWaitingReaderGetsTheValueDirectly)
{
    auto queue = make(16, 100);
    auto stream = streamOf(queue);
    const auto read = started(stream->next());
    clock.settle();
    EXPECT_FALSE(read->done);
    EXPECT_TRUE(queue->tryPush(QStringLiteral("direct"), 50));
    // The value goes straight to the waiting reader and is not stored, so its 50 bytes do not
    // count against the limits. This holds as soon as tryPush returns, before the loop has run.
    EXPECT_EQ(queue->retainedBytes(), 0);
    EXPECT_EQ(queue->count(), 0);
    clock.settle();
    ASSERT_TRUE(read->done);
    EXPECT_EQ(**read->value, QStringLiteral("direct"));
}

TEST_F(BoundedSocketEventsTest, ADeadlineAlreadyReachedTimesOutEvenWithRoom)
{
    // The deadline is checked before the room: a wait of zero or less has already run out, so
    // nothing is stored even though the queue is empty.
    for (const auto timeout : {0ns, -1ns}) {
        auto queue = make(16, 100);
        const auto push = started(queue->push(QStringLiteral("late"), 1, timeout));
        clock.settle();
        ASSERT_TRUE(push->done);
        EXPECT_EQ(*push->value, PushResult::timedOut);
        EXPECT_EQ(queue->count(), 0);
    }
}

TEST_F(BoundedSocketEventsTest, APushFromACancelledTaskIsRefusedEvenWithRoom)
{
    auto queue = make(16, 100);
    CancellationSource cancelled;
    cancelled.cancel();
    // The token is cancelled before the push starts and there is no timeout, so the refusal can
    // only come from the cancellation.
    const auto push = started(queue->push(QStringLiteral("x"), 1, std::nullopt, cancelled.token()));
    clock.settle();
    ASSERT_TRUE(push->done);
    EXPECT_EQ(*push->value, PushResult::cancelled);
    EXPECT_EQ(queue->count(), 0);
}

TEST_F(BoundedSocketEventsTest, CancellingAWaitingPushReleasesIt)
{
    auto queue = make(1, 100);
    ASSERT_TRUE(queue->tryPush(QStringLiteral("full"), 1));
    CancellationSource source;
    // nullopt means no deadline, so the push would stay pending on the full queue until the token
    // is cancelled.
    const auto push = started(queue->push(QStringLiteral("x"), 1, std::nullopt, source.token()));
    clock.settle();
    EXPECT_FALSE(push->done);
    source.cancel();
    clock.settle();
    ASSERT_TRUE(push->done);
    EXPECT_EQ(*push->value, PushResult::cancelled);
    // The ended push must also be taken off the list of waiting producers, or later room could be
    // offered to it.
    EXPECT_FALSE(queue->hasWaitingProducer());
}

TEST_F(BoundedSocketEventsTest, AStalledPushTimesOutOnTheContinuousClock)
{
    struct Case {
        const char* name;
        bool suspend;  // the computer sleeps through the wait instead of running
    };
    for (const Case c : {Case{"running", false}, Case{"asleep", true}}) {
        SCOPED_TRACE(c.name);
        auto queue = make(1, 100);
        ASSERT_TRUE(queue->tryPush(QStringLiteral("full"), 1));
        const auto push = started(queue->push(QStringLiteral("stalled"), 1, 5s));
        // 4999 ms falls just short of the 5 s deadline, and the last millisecond is spent either
        // running or suspended. A clock that stands still during sleep would leave the second case
        // pending.
        clock.advance(4999ms);
        EXPECT_FALSE(push->done);
        if (c.suspend)
            clock.suspend(1ms);
        else
            clock.advance(1ms);
        ASSERT_TRUE(push->done);
        EXPECT_EQ(*push->value, PushResult::timedOut);
        // The one entry is still "full"; a push that timed out adds nothing later.
        EXPECT_EQ(queue->count(), 1);
        EXPECT_FALSE(queue->hasWaitingProducer());
    }
}

TEST_F(BoundedSocketEventsTest, AProducerWokenWithTooLittleRoomWaitsAgainUntilTheSameDeadline)
{
    auto queue = make(16, 100);
    auto stream = streamOf(queue);
    ASSERT_TRUE(queue->tryPush(QStringLiteral("small"), 10));
    ASSERT_TRUE(queue->tryPush(QStringLiteral("big"), 80));
    // 10 + 80 leaves 10 bytes free and this push needs 50. Reading "small" raises that to 20,
    // which wakes the producer but is still too little.
    const auto push = started(queue->push(QStringLiteral("large"), 50, 5s));
    clock.advance(2s);
    const auto first = started(stream->next());
    clock.settle();
    EXPECT_EQ(**first->value, QStringLiteral("small"));
    EXPECT_FALSE(push->done);
    EXPECT_TRUE(queue->hasWaitingProducer());
    // 2 s + 2999 ms is 4999 ms since the push began, so the next millisecond reaches its first
    // deadline. If waiting again restarted the 5 s, the push would still be pending then.
    clock.advance(2999ms);
    EXPECT_FALSE(push->done);
    clock.advance(1ms);
    ASSERT_TRUE(push->done);
    EXPECT_EQ(*push->value, PushResult::timedOut);
    // Only "big" with its 80 bytes is left.
    EXPECT_EQ(queue->retainedBytes(), 80);
}

TEST_F(BoundedSocketEventsTest, SupersedingEndsTheWaitingPushButNotALaterOne)
{
    auto queue = make(1, 100);
    auto stream = streamOf(queue);
    ASSERT_TRUE(queue->tryPush(QStringLiteral("full"), 1));
    const auto waiting = started(queue->push(QStringLiteral("old"), 1, std::nullopt));
    clock.settle();
    // This ends just the producers waiting at this moment. The queue stays open, so a push made
    // afterwards waits for room in the usual way.
    queue->supersedeProducers();
    const auto later = started(queue->push(QStringLiteral("new"), 1, std::nullopt));
    clock.settle();
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(*waiting->value, PushResult::superseded);
    EXPECT_FALSE(later->done);

    const auto first = started(stream->next());
    clock.settle();
    EXPECT_EQ(**first->value, QStringLiteral("full"));
    ASSERT_TRUE(later->done);
    EXPECT_EQ(*later->value, PushResult::accepted);
}

TEST_F(BoundedSocketEventsTest, FinishQueuesTerminalsBeyondTheCountAndTheReaderDrainsInOrder)
{
    auto queue = make(2, 100);
    auto stream = streamOf(queue);
    ASSERT_TRUE(queue->tryPush(QStringLiteral("a"), 1));
    ASSERT_TRUE(queue->tryPush(QStringLiteral("b"), 1));
    // The closing entries go in past the count limit, so 2 + 2 gives 4; otherwise a full queue
    // could not tell its reader how it ended. After that even an entry of 0 bytes is refused.
    queue->finish({QStringLiteral("gap"), QStringLiteral("disconnected")});
    EXPECT_EQ(queue->count(), 4);
    EXPECT_FALSE(queue->tryPush(QStringLiteral("late"), 0));
    EXPECT_THAT(drain(stream), ::testing::ElementsAre("a", "b", "gap", "disconnected"));
}

TEST_F(BoundedSocketEventsTest, FinishHandsAWaitingReaderTheFirstTerminal)
{
    auto queue = make(16, 100);
    auto stream = streamOf(queue);
    const auto read = started(stream->next());
    clock.settle();
    queue->finish({QStringLiteral("gap"), QStringLiteral("disconnected")});
    clock.settle();
    // The waiting read takes the first closing entry directly, and only the second is left to
    // drain.
    EXPECT_EQ(**read->value, QStringLiteral("gap"));
    EXPECT_THAT(drain(stream), ::testing::ElementsAre("disconnected"));
}

TEST_F(BoundedSocketEventsTest, FinishWithoutTerminalsEndsAWaitingReaderAndASecondFinishIsIgnored)
{
    auto queue = make(16, 100);
    auto stream = streamOf(queue);
    const auto read = started(stream->next());
    clock.settle();
    queue->finish();
    // The first finish decides how the queue ends, so this entry is dropped.
    queue->finish({QStringLiteral("ignored")});
    clock.settle();
    ASSERT_TRUE(read->done);
    EXPECT_FALSE(read->value->has_value());
    EXPECT_TRUE(drain(stream).empty());
}

TEST_F(BoundedSocketEventsTest, CancelDropsEntriesEndsTheReaderAndReleasesTheProducer)
{
    auto queue = make(1, 100);
    auto stream = streamOf(queue);
    ASSERT_TRUE(queue->tryPush(QStringLiteral("dropped"), 1));
    const auto waiting = started(queue->push(QStringLiteral("waits"), 1, std::nullopt));
    clock.settle();
    // Unlike finish, cancel throws away what is queued, so the reader gets the end without seeing
    // "dropped". The waiting producer is released with ended, not cancelled, because its own token
    // was not touched.
    queue->cancel();
    clock.settle();
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(*waiting->value, PushResult::ended);
    EXPECT_EQ(queue->count(), 0);
    EXPECT_EQ(queue->retainedBytes(), 0);
    EXPECT_TRUE(drain(stream).empty());

    const auto after = started(queue->push(QStringLiteral("after"), 1, 5s));
    clock.settle();
    EXPECT_EQ(*after->value, PushResult::ended);
    // A bad size is still told apart on an ended queue.
    const auto bad = started(queue->push(QStringLiteral("bad"), 101, 5s));
    clock.settle();
    EXPECT_EQ(*bad->value, PushResult::tooLarge);
    // Cancelling twice is allowed and leaves the queue ended.
    queue->cancel();
    EXPECT_TRUE(queue->isEnded());
}

TEST_F(BoundedSocketEventsTest, ASecondReaderGetsTheEndWhileTheFirstKeepsWaiting)
{
    auto queue = make(16, 100);
    auto stream = streamOf(queue);
    const auto first = started(stream->next());
    clock.settle();
    // One read may wait at a time. A second gets an end of its own at once, but the queue stays
    // open and the first read keeps its claim on the next value.
    const auto second = started(stream->next());
    clock.settle();
    ASSERT_TRUE(second->done);
    EXPECT_FALSE(second->value->has_value());
    EXPECT_FALSE(first->done);
    EXPECT_TRUE(queue->tryPush(QStringLiteral("for the first"), 1));
    clock.settle();
    ASSERT_TRUE(first->done);
    EXPECT_EQ(**first->value, QStringLiteral("for the first"));
}

TEST_F(BoundedSocketEventsTest, CancellingTheReaderCancelsTheQueueThenRunsTheHook)
{
    auto queue = make(16, 100);
    std::vector<QString> seen;
    // The hook looks at the queue at the moment it runs, so the recorded text shows whether the
    // cancel came first.
    auto stream = queue->stream<QString>(&asIs, [&] {
        seen.push_back(queue->isEnded() ? QStringLiteral("hook after cancel") : QStringLiteral("hook too early"));
    });
    CancellationSource reader;
    const auto read = started(stream->next(reader.token()));
    clock.settle();
    reader.cancel();
    // The hook has not run yet when cancel returns; it needs the loop to run.
    EXPECT_TRUE(seen.empty());
    clock.settle();
    ASSERT_TRUE(read->done);
    EXPECT_FALSE(read->value->has_value());
    EXPECT_THAT(seen, ::testing::ElementsAre("hook after cancel"));
    const auto push = started(queue->push(QStringLiteral("late"), 1, std::nullopt));
    clock.settle();
    // The reader's cancellation ends the queue for producers too.
    EXPECT_EQ(*push->value, PushResult::ended);
}

TEST_F(BoundedSocketEventsTest, ALateTimerOfAnEndedWaitChangesNothing)
{
    auto queue = make(1, 100);
    auto stream = streamOf(queue);
    ASSERT_TRUE(queue->tryPush(QStringLiteral("full"), 1));
    const auto push = started(queue->push(QStringLiteral("second"), 1, 5s));
    // Times from the start: "second" is pushed at 0 s with its deadline at 5 s and accepted at 1
    // s. "third" is pushed at 1 s with its deadline at 11 s.
    clock.advance(1s);
    const auto first = started(stream->next());
    clock.settle();
    ASSERT_TRUE(push->done);
    EXPECT_EQ(*push->value, PushResult::accepted);
    // The next wait of another push must not be woken by the first wait's timer.
    const auto another = started(queue->push(QStringLiteral("third"), 1, 10s));
    // These steps lead to 5 s, where the timer of the first wait would fire, and then to 7 s. The
    // one sleeper left is the timer of "third", which ends the wait after 4 s more, at 11 s.
    clock.advance(4s);
    clock.advance(2s);
    EXPECT_FALSE(another->done);
    EXPECT_EQ(clock.sleepers(), 1u);
    clock.advance(4s);
    ASSERT_TRUE(another->done);
    EXPECT_EQ(*another->value, PushResult::timedOut);
}

TEST_F(BoundedSocketEventsTest, TheTransformsOutputsComeInOrderAndEmptyOnesAreSkipped)
{
    auto queue = make(16, 100);
    auto stream = queue->stream<QString>(
        [](QString value) -> std::vector<QString> {
            // An empty result must not look like the end of the stream: the reader goes on to the
            // next entry.
            if (value == QStringLiteral("skip"))
                return {};
            return {value + QStringLiteral("-1"), value + QStringLiteral("-2")};
        },
        {});
    for (const char* value : {"a", "skip", "b"})
        ASSERT_TRUE(queue->tryPush(QString::fromLatin1(value), 1));
    queue->finish();
    EXPECT_THAT(drain(stream), ::testing::ElementsAre("a-1", "a-2", "b-1", "b-2"));
}

} // namespace
} // namespace pelorin
