/*
 * Runs a DeskPortfolioStore on a virtual clock against a ledger whose reads take scripted lengths
 * of time, so a test can act at an exact moment between two results. A refresh is started, the
 * clock is advanced by hand, and the snapshot, the loading flag and the ledger's read counts are
 * checked at each stop. The cases settle which results may still be applied once the list of
 * computers changes, the caller cancels or another refresh is asked for. The last test replaces
 * the ledger with the fixture client.
 */
#include "tests/desktop/portfolio/PortfolioStoreFixture.h"

#include "client/networking/DeskPortfolioFixtureAPI.h"

#include <gtest/gtest.h>

namespace pelorin::portfolio_store_test::refresh {
namespace {

using test::started;

// The computers the coordinator pairs now, as the store asks for them.
struct Paired {
    // Held through a shared pointer so a test can replace the list while a running refresh still
    // holds the function made from it.
    std::shared_ptr<std::vector<Host>> hosts;

    explicit Paired(std::vector<Host> initial) : hosts(std::make_shared<std::vector<Host>>(std::move(initial))) {}
    DeskPortfolioStore::LiveHosts live() const
    {
        // Captures the pointer, not the vector: each call returns a copy of the list as it is at
        // that moment, and the function stays valid after the Paired is gone.
        return [hosts = hosts] { return *hosts; };
    }
};

// The clock's wall time as a UTC QDateTime in whole milliseconds, so a stamp can be compared for
// equality with a start time plus whole seconds.
QDateTime instant(VirtualClock& clock)
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

class PortfolioRefresh : public ::testing::Test {
protected:
    // Declaration order matters: the ledger is built on the clock and the store on both, and
    // destruction runs in reverse, so the store goes first.
    VirtualClock clock;
    ScriptedLedger ledger{clock};
    DeskPortfolioStore store{clock.wall(), nullptr, ledger.factory()};
};

// Office answers after 1 s and studio after 3 s, and the list changes in between. Studio's result
// is therefore always a late one, while office's was already applied when its address changed or
// stayed the same.
TEST_F(PortfolioRefresh, AComputerRemovedOrReaddressedMidRefreshDropsEveryLaterResult)
{
    // Same id and name, only the address differs, so a check by id alone would take the old
    // reading for this computer's.
    const Host movedOffice{office.id, office.name, u"https://office-new.example:7443"_s};
    struct Case {
        const char* name;
        std::vector<Host> after;
        bool officeKept;  // its reading, applied before the change
    };
    const std::vector<Case> cases{
        {"studio removed", {office}, true},
        {"office re-addressed", {movedOffice, studio}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These hide the fixture's members of the same names, so each case starts at its own time
        // zero with no readings left from the case before.
        VirtualClock clock;
        ScriptedLedger ledger(clock);
        ledger[office].readTakes = 1s;
        ledger[studio].readTakes = 3s;
        DeskPortfolioStore store(clock.wall(), nullptr, ledger.factory());
        const Paired paired({office, studio});

        const auto run = started(store.refresh({office, studio}, std::nullopt, paired.live()));
        clock.advance(1s);
        ASSERT_TRUE(store.snapshot().work.contains(office.id));
        EXPECT_TRUE(store.loading());

        *paired.hosts = c.after;
        // Now at 3 s, when studio's read falls due. In the second case studio is still paired with
        // its old address, yet its result is dropped too: a changed list ends the whole refresh,
        // not just the part for the changed computer.
        clock.advance(2s);
        ASSERT_TRUE(run->done);
        EXPECT_FALSE(store.snapshot().work.contains(studio.id));
        EXPECT_EQ(store.snapshot().work.contains(office.id), c.officeKept);
        EXPECT_FALSE(store.loading());

        // The next refresh reads the new list.
        const auto next = started(store.refresh(c.after, std::nullopt, paired.live()));
        ASSERT_TRUE(finish(clock, next));
        for (const Host& host : c.after) {
            ASSERT_TRUE(store.snapshot().work.contains(host.id));
            // The whole host is compared, so a reading kept under the right id but taken from the
            // old address would fail here.
            EXPECT_EQ(store.snapshot().work.at(host.id).host, host);
        }
    }
}

// Loading belongs to the newest refresh. Synchronising ends the first one's claim to it, and when
// that first refresh finishes late it must not switch off the flag the second one has set.
TEST_F(PortfolioRefresh, ASynchronisationMidRefreshLeavesTheNextRefreshItsLoading)
{
    ledger[office].readTakes = 5s;
    const auto first = started(store.refresh({office}));
    clock.advance(1s);
    store.syncHosts({office, studio});
    EXPECT_FALSE(store.loading());

    // Studio is read for the first time by the second refresh, which starts at 1 s: its office
    // result is due at 6 s and its studio result at 11 s.
    ledger[studio].readTakes = 10s;
    const auto second = started(store.refresh({office, studio}));
    EXPECT_TRUE(store.loading());
    clock.advance(4s);  // the first refresh's office result arrives and is dropped
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(store.loading());
    // At 5 s the one office result that has arrived is the first refresh's; the second's is still
    // a second away, so an entry here could only come from the overtaken refresh.
    EXPECT_FALSE(store.snapshot().work.contains(office.id));

    ASSERT_TRUE(finish(clock, second));
    EXPECT_FALSE(store.loading());
    EXPECT_TRUE(store.snapshot().work.contains(office.id));
    EXPECT_TRUE(store.snapshot().work.contains(studio.id));
}

// Requests made while a refresh is running return at once and are folded into one pending round.
// The running refresh carries out that round itself, so its own task ends only after both: 2 s for
// the first read and 2 s for the second.
TEST_F(PortfolioRefresh, RequestsDuringAReadGiveExactlyOneMoreRefresh)
{
    ledger[office].readTakes = 2s;
    const auto first = started(store.refresh({office}));
    clock.settle();
    EXPECT_TRUE(store.loading());
    EXPECT_EQ(ledger[office].workReads, 1);

    const auto second = started(store.refresh({office}));
    const auto third = started(store.refresh({office}));
    EXPECT_TRUE(second->done);
    EXPECT_TRUE(third->done);
    EXPECT_EQ(ledger[office].workReads, 1);

    clock.advance(2s);
    // The first read is over, but the task is not done and loading has not dropped in between,
    // because the pending round began straight away.
    EXPECT_FALSE(first->done);
    EXPECT_TRUE(store.loading());
    EXPECT_EQ(ledger[office].workReads, 2);

    clock.advance(2s);
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(store.loading());
    // Two extra requests must not turn into two extra rounds. A minute of quiet shows that nothing
    // else was queued, and the client count shows one client made for each round.
    clock.advance(60s);
    EXPECT_EQ(ledger[office].workReads, 2);
    EXPECT_EQ(ledger.clientsMade(), 2);
}

// The hosts passed in may be out of date by the time the refresh starts. When the live list
// differs, the store adopts the live list and ends without making a client, even for studio, which
// is in both lists.
TEST_F(PortfolioRefresh, OtherLiveComputersAreTakenOnAndNothingIsRead)
{
    const Paired paired({studio});
    const auto run = started(store.refresh({office, studio}, std::nullopt, paired.live()));
    EXPECT_TRUE(run->done);
    EXPECT_EQ(ledger.clientsMade(), 0);
    EXPECT_FALSE(store.loading());

    // The store now follows the live list: a refresh of it reads.
    const auto next = started(store.refresh({studio}, std::nullopt, paired.live()));
    ASSERT_TRUE(finish(clock, next));
    EXPECT_EQ(ledger.clientsMade(), 1);
    EXPECT_TRUE(store.snapshot().work.contains(studio.id));
}

// Without a given time each board carries the moment its own result was applied, so two computers
// in one refresh get different stamps: 1 s and 3 s after the start.
TEST_F(PortfolioRefresh, EachReadingIsStampedWhenItIsAppliedUnlessATimeIsGiven)
{
    ledger[office].readTakes = 1s;
    ledger[studio].readTakes = 3s;
    const QDateTime start = instant(clock);
    const auto run = started(store.refresh({office, studio}));
    ASSERT_TRUE(finish(clock, run));
    EXPECT_EQ(store.snapshot().work.at(office.id).receivedAt, start.addSecs(1));
    EXPECT_EQ(store.snapshot().work.at(studio.id).receivedAt, start.addSecs(3));

    // A time before the start cannot be mistaken for the clock's. Both boards must carry it,
    // although their results still arrive two seconds apart.
    const QDateTime given = start.addSecs(-30);
    const auto stamped = started(store.refresh({office, studio}, given));
    ASSERT_TRUE(finish(clock, stamped));
    EXPECT_EQ(store.snapshot().work.at(office.id).receivedAt, given);
    EXPECT_EQ(store.snapshot().work.at(studio.id).receivedAt, given);
}

// Cancelling stops the refresh between the two results: office, applied at 1 s, stays, and studio,
// due at 3 s, never shows. The request waiting behind it is dropped too, since the cancelled
// refresh was the one that would have run it.
TEST_F(PortfolioRefresh, CancellingTheCallerKeepsWhatWasAppliedAndRunsNoPendingRefresh)
{
    ledger[office].readTakes = 1s;
    ledger[studio].readTakes = 3s;
    CancellationSource poll;
    const auto run = started(store.refresh({office, studio}, std::nullopt, {}, poll.token()));
    const auto extra = started(store.refresh({office, studio}));
    EXPECT_TRUE(extra->done);
    clock.advance(1s);
    poll.cancel();
    ASSERT_TRUE(finish(clock, run));
    EXPECT_TRUE(store.snapshot().work.contains(office.id));
    EXPECT_FALSE(store.snapshot().work.contains(studio.id));
    EXPECT_FALSE(store.loading());
    // Well past studio's 3 s, so a pending round would have raised the read counts above one by
    // now.
    clock.advance(30s);
    EXPECT_EQ(ledger[office].workReads, 1);
    EXPECT_EQ(ledger[studio].workReads, 1);
}

// Work and decisions fail separately, each with its own message under the computer's id, and
// neither removes the board from the refresh before.
TEST_F(PortfolioRefresh, AFailedReadKeepsTheLastGoodBoardBesideItsMessage)
{
    const auto first = started(store.refresh({office}));
    ASSERT_TRUE(finish(clock, first));
    ledger[office].work = Unexpected{ClientError::http(500)};
    ledger[office].decisions = Unexpected{ClientError::cancelled()};
    const auto second = started(store.refresh({office}));
    ASSERT_TRUE(finish(clock, second));
    EXPECT_TRUE(store.snapshot().work.contains(office.id));
    EXPECT_EQ(store.snapshot().workError.at(office.id), ClientError::http(500).message());
    // A cancellation that is not the caller's counts as the computer being unreachable.
    EXPECT_EQ(store.snapshot().decisionError.at(office.id), ClientError::unavailable().message());
}

// The age limit includes its end: a board 120 s old is fresh and one 121 s old is not. One stale,
// failed or missing board is enough to make the whole answer false.
TEST_F(PortfolioRefresh, BoardsAreFreshWhileEveryBoardIsAtMost120SecondsOldAndNothingFailed)
{
    EXPECT_FALSE(store.boardsAreFresh());  // no computers
    // Reads that take no time stamp both boards at the same instant, so the 120 s below are
    // measured from one point for both.
    ledger[office].readTakes = 0s;
    ledger[studio].readTakes = 0s;
    const auto run = started(store.refresh({office, studio}));
    ASSERT_TRUE(finish(clock, run));
    EXPECT_TRUE(store.boardsAreFresh());
    clock.advance(120s);
    EXPECT_TRUE(store.boardsAreFresh());
    clock.advance(1s);
    EXPECT_FALSE(store.boardsAreFresh());

    const auto again = started(store.refresh({office, studio}));
    ASSERT_TRUE(finish(clock, again));
    EXPECT_TRUE(store.boardsAreFresh());
    // Studio's earlier board is still young enough, so it is the recorded failure alone that makes
    // the answer false.
    ledger[studio].work = Unexpected{ClientError::unavailable()};
    const auto failed = started(store.refresh({office, studio}));
    ASSERT_TRUE(finish(clock, failed));
    EXPECT_FALSE(store.boardsAreFresh());

    // A computer not read yet is not fresh.
    store.syncHosts({office});
    // Dropping studio takes its error along with it, leaving only office's fresh board.
    EXPECT_TRUE(store.boardsAreFresh());
    store.syncHosts({office, Host{QUuid::createUuid(), u"New"_s, u"https://new.example"_s}});
    EXPECT_FALSE(store.boardsAreFresh());
}

// Only the name changes, yet the store treats the host as a different one, because a reading
// carries the host it was made for. Studio, unchanged in the same call, keeps its reading.
TEST_F(PortfolioRefresh, ARenamedComputerLosesItsReadingsAndErrors)
{
    ledger[office].decisions = Unexpected{ClientError::http(500)};
    const auto run = started(store.refresh({office, studio}));
    ASSERT_TRUE(finish(clock, run));
    ASSERT_TRUE(store.snapshot().decisionError.contains(office.id));

    const Host renamed{office.id, u"Office 2"_s, office.baseURL};
    store.syncHosts({renamed, studio});
    EXPECT_FALSE(store.snapshot().work.contains(office.id));
    EXPECT_FALSE(store.snapshot().decisionError.contains(office.id));
    EXPECT_TRUE(store.snapshot().work.contains(studio.id));
    EXPECT_FALSE(store.boardsAreFresh());
}

// With the fixture client a refresh fills the board and summary as usual, but no control can be
// loaded or changed.
TEST(PortfolioFixtureMode, ReadsTheCannedBoardAndOffersNoControls)
{
    VirtualClock clock;
    const auto now = [&clock] { return instant(clock); };
    // Counts the clients made. It must still be one at the end: the refresh makes the only one,
    // and the control calls and the recovery finish without asking for another.
    int made = 0;
    DeskPortfolioStore store(clock.wall(), nullptr, [&](const Host&) -> std::shared_ptr<DeskPortfolioReading> {
        ++made;
        return std::make_shared<DeskPortfolioFixtureAPI>(now);
    });
    EXPECT_FALSE(store.recoveryNeeded());
    const auto run = started(store.refresh({office}));
    ASSERT_TRUE(finish(clock, run));
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(store.snapshot().work.contains(office.id));
    EXPECT_FALSE(store.snapshot().work.at(office.id).board->projects.empty());
    EXPECT_TRUE(store.snapshot().summary.has_value());
    EXPECT_TRUE(store.snapshot().workError.empty());
    EXPECT_TRUE(store.boardsAreFresh());

    const QString projectId = store.snapshot().work.at(office.id).board->projects.front().id;
    const auto load = started(store.loadControl(office, projectId, std::nullopt));
    EXPECT_TRUE(load->done);
    // The change ends at once with a message, since the load before it left no current control to
    // edit.
    const auto change = started(store.change(office, projectId, std::nullopt, u"2"_s));
    EXPECT_TRUE(change->done);
    EXPECT_EQ(store.commandMessage(), u"Control changed or is no longer current. Refresh before editing."_s);
    const auto recovery = started(store.recoverPending({office}));
    EXPECT_TRUE(recovery->done);
    EXPECT_FALSE(store.commandBusy());
    EXPECT_EQ(made, 1);
}

} // namespace
} // namespace pelorin::portfolio_store_test::refresh
