/*
 * Checks when reads start, who shares them, what cancels them and when they publish a result. The
 * tests start reads through refresh() or by attaching a window, move a virtual clock, and compare
 * the journal of reads with refreshing() and lastUpdated(). Since time passes only when the clock
 * is advanced, the steps add up to exact instants, and changing one shifts those after it.
 */
#include "tests/desktop/coordinator/CoordinatorHarness.h"

namespace pelorin::test {
namespace {

class CoordinatorReading : public CoordinatorHarness {
protected:
    // Runtime and questions overlap, so a full read lasts 3 s rather than 5 s. A light read asks
    // for health and lasts 2 s. Kinds not listed take no time.
    CoordinatorReading() { journal->durations = {{"runtime", 3s}, {"health", 2s}, {"questions", 2s}}; }
};

TEST_F(CoordinatorReading, TwoCallersShareOneRead)
{
    auto& desk = build();
    auto first = started(desk.refresh());
    clock.advance(1s);
    auto second = started(desk.refresh());
    EXPECT_TRUE(desk.refreshing());
    // This reaches 2.9 s of a 3 s read. The last 100 ms finish both callers, although the second
    // has waited only 2 s: it joined the running read and did not start its own.
    clock.advance(1900ms);
    EXPECT_FALSE(first->done);
    EXPECT_FALSE(second->done);
    clock.advance(100ms);
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(second->done);
    EXPECT_EQ(journal->count("runtime"), 1);
    EXPECT_EQ(journal->count("conversation"), 1);
    EXPECT_FALSE(desk.refreshing());
    EXPECT_EQ(desk.lastUpdated(), clock.wall().now());
}

TEST_F(CoordinatorReading, AFullReadWaitsForALightReadAndThenReadsItself)
{
    auto& desk = build();
    const QUuid window = QUuid::createUuid();
    desk.attachWindow(window);
    clock.advance(3s);
    // With its only window hidden, the coordinator goes over to light reads, the first one 90 s
    // after this moment.
    desk.setWindowVisible(window, false);
    clock.advance(90s);  // the light read starts at 93 s and takes 2 s
    ASSERT_EQ(journal->count("health"), 1);
    clock.advance(500ms);
    // Asked at 93.5 s. Sharing the light read would leave the caller without a runtime, so it
    // waits for that read to end at 95 s and then starts a full one, done at 98 s.
    auto full = started(desk.refresh());
    clock.advance(1400ms);
    EXPECT_EQ(journal->count("runtime"), 1);  // still only the first pass's
    clock.advance(100ms);                     // the light read ends at 95 s
    ASSERT_EQ(journal->count("runtime"), 2);
    EXPECT_EQ(journal->of("runtime").back().startedAt - start, 95s);
    EXPECT_FALSE(full->done);
    clock.advance(3s);
    EXPECT_TRUE(full->done);
}

TEST_F(CoordinatorReading, AWaiterWhoseGenerationWasReplacedReadsAgain)
{
    auto& desk = build();
    auto first = started(desk.refresh());
    clock.advance(500ms);
    auto second = started(desk.refresh());
    clock.advance(500ms);
    const Host gamma = makeHost("cccccccc-0000-4000-8000-000000000003", "Gamma", "https://gamma.example");
    // Adding a computer at 1 s replaces the generation. The caller that owned the read just ends,
    // while the waiter, still wanting a result, starts a read that includes the new computer.
    ASSERT_TRUE(started(desk.hosts().add(gamma, std::nullopt))->done);
    clock.settle();
    EXPECT_TRUE(first->done);  // its read was cancelled
    EXPECT_TRUE(journal->of("runtime").front().cancelled);
    EXPECT_EQ(desk.lastUpdated(), std::nullopt);
    ASSERT_EQ(journal->count("runtime"), 2);  // the waiter started its own
    EXPECT_EQ(journal->of("runtime").back().hosts, (std::vector<QUuid>{alpha.id, beta.id, gamma.id}));
    EXPECT_FALSE(second->done);
    // The replacement began at 1 s and takes its own full 3 s; nothing of the cancelled read is
    // reused.
    clock.advance(3s);
    EXPECT_TRUE(second->done);
    EXPECT_EQ(desk.lastUpdated(), clock.wall().now());
}

TEST_F(CoordinatorReading, ComputersChangingDuringALightReadPublishNothing)
{
    auto& desk = build();
    const QUuid window = QUuid::createUuid();
    desk.attachWindow(window);
    clock.advance(3s);
    const auto published = desk.lastUpdated();
    desk.setWindowVisible(window, false);
    clock.advance(91s);  // the light read runs from 93 s to 95 s
    // Falls at 94 s, halfway through the light read. Selecting another computer clears the
    // published time, and the light read must not set it again when its 2 s are over.
    desk.hosts().select(beta);
    clock.advance(5s);
    EXPECT_EQ(desk.lastUpdated(), std::nullopt);
    EXPECT_NE(published, std::nullopt);
    EXPECT_FALSE(desk.refreshing());
}

TEST_F(CoordinatorReading, CancellingTheCallerCancelsOnlyItsOwnRead)
{
    auto& desk = build();
    CancellationSource owner;
    auto first = started(desk.refresh(owner.token()));
    clock.advance(1s);
    CancellationSource waiter;
    auto second = started(desk.refresh(waiter.token()));
    waiter.cancel();  // a waiter going away leaves the read alone
    clock.advance(500ms);
    EXPECT_FALSE(journal->of("runtime").front().endedAt.has_value());
    // The read runs under the token of the caller that started it, so this cancels it at 1.5 s.
    // The waiter's own token is cancelled too, so it ends without starting another read, unlike a
    // waiter that is still wanted.
    owner.cancel();
    clock.settle();
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(journal->of("runtime").front().cancelled);
    EXPECT_EQ(desk.lastUpdated(), std::nullopt);
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(desk.refreshing());
    EXPECT_EQ(journal->count("runtime"), 1);
}

TEST_F(CoordinatorReading, WithoutPairedComputersAReadEndsAtOnce)
{
    saveHosts({Host::demo()});
    auto& desk = build();
    int refreshingSeen = 0;
    // Counts the announcements made while a read is on. Even a read with nobody to ask shows as
    // refreshing once, then ends without setting an update time.
    QObject::connect(&desk, &DesktopCoordinator::changed, [&] { refreshingSeen += desk.refreshing() ? 1 : 0; });
    auto read = started(desk.refresh());
    EXPECT_TRUE(read->done);
    EXPECT_EQ(refreshingSeen, 1);
    EXPECT_FALSE(desk.refreshing());
    EXPECT_TRUE(journal->reads.empty());
    EXPECT_EQ(desk.lastUpdated(), std::nullopt);
    EXPECT_FALSE(desk.hasHandoffSnapshot());
}

TEST_F(CoordinatorReading, AViewAskingForAReadAsTheReadStartsSharesIt)
{
    journal->durations.clear();  // the whole read runs before refresh() first returns
    auto& desk = build();
    std::shared_ptr<Outcome<void>> nested;
    // The handler runs inside the outer refresh(), before that call has returned. The nested
    // request must find the read already registered, or it would start a second one.
    QObject::connect(&desk, &DesktopCoordinator::changed, [&] {
        if (desk.refreshing() && !nested)
            nested = started(desk.refresh());
    });
    auto outer = started(desk.refresh());
    clock.settle();
    ASSERT_TRUE(nested);
    EXPECT_TRUE(outer->done);
    EXPECT_TRUE(nested->done);
    EXPECT_EQ(nested->error, nullptr) << nested->errorText();
    EXPECT_EQ(journal->count("runtime"), 1);
}

TEST_F(CoordinatorReading, AnAlreadyCancelledCallerReadsNothing)
{
    auto& desk = build();
    CancellationSource gone;
    gone.cancel();
    // The token is checked before any computer is asked, and the call ends without the clock
    // moving.
    EXPECT_TRUE(started(desk.refresh(gone.token()))->done);
    EXPECT_TRUE(journal->reads.empty());
}

TEST_F(CoordinatorReading, DetachingTheLastWindowCancelsTheRunningRead)
{
    auto& desk = build();
    const QUuid window = QUuid::createUuid();
    desk.attachWindow(window);
    clock.advance(1s);
    // No caller holds a token for this read, which the window started, so losing the last window
    // is what stops it, 1 s into its 3 s.
    desk.detachWindow(window);
    clock.settle();
    EXPECT_TRUE(journal->of("runtime").front().cancelled);
    EXPECT_EQ(desk.lastUpdated(), std::nullopt);
    EXPECT_FALSE(desk.refreshing());
}

} // namespace
} // namespace pelorin::test
