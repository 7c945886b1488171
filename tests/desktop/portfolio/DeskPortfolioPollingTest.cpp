/*
 * Drives the polling loop on a virtual clock against a scripted ledger that records when work
 * reads start, so sleeps of a minute pass at once and can be measured exactly. The tests call
 * show() with a key, advance the clock and compare the reads counted for a computer with those
 * expected. The clock, ledger, journal, store and list of paired computers belong to the fixture,
 * and the loop asks for that list through a callback, so a test can change it while the loop
 * sleeps.
 */
#include "desktop/portfolio/DeskPortfolioPolling.h"

#include "tests/desktop/portfolio/PortfolioStoreFixture.h"

#include <gtest/gtest.h>

namespace pelorin::portfolio_store_test::polling {
namespace {

// Seconds between the starts of a computer's work reads.
std::vector<qint64> gaps(const std::vector<std::chrono::nanoseconds>& starts)
{
    std::vector<qint64> result;
    // Starting at 1 leaves the result empty for no starts or a single one. Starts at 0, 61 and 122
    // seconds give {61, 61}.
    for (std::size_t i = 1; i < starts.size(); ++i)
        result.push_back(std::chrono::duration_cast<std::chrono::seconds>(starts[i] - starts[i - 1]).count());
    return result;
}

// The desk's key: a rename keeps the text, an address change does not.
DeskPortfolioPollingKey key(std::vector<Host> hosts, bool terminalInFront, bool windowVisible)
{
    QString text = terminalInFront || !windowVisible ? u"paused"_s : u"polling"_s;
    for (const Host& host : hosts)
        text += u"|"_s + host.id.toString() + u"@"_s + host.baseURL;
    return DeskPortfolioPollingKey{text, !terminalInFront && windowVisible, std::move(hosts)};
}

class PortfolioPolling : public ::testing::Test {
protected:
    // The order of these members matters: the ledger is built on the clock, the store on both, and
    // the polling on the store. Destruction runs in reverse, so the polling goes before the store
    // it refers to.
    VirtualClock clock;
    ScriptedLedger ledger{clock};
    std::shared_ptr<MemoryJournal> journal = std::make_shared<MemoryJournal>();
    DeskPortfolioStore store{clock.wall(), journal, ledger.factory()};
    std::vector<Host> paired{office};
    DeskPortfolioPolling polling{store, clock.continuous(), [this] { return paired; }};
};

TEST(PortfolioPollingInterval, AMinuteWhileFreshElseFifteenSeconds)
{
    EXPECT_EQ(DeskPortfolioPolling::interval(true), 60s);
    EXPECT_EQ(DeskPortfolioPolling::interval(false), 15s);
}

TEST_F(PortfolioPolling, SleepsAMinuteWhileEveryBoardIsFreshAndFifteenSecondsOtherwise)
{
    polling.show(key(paired, false, true));
    // Reads start at 0, 61, 122 and 183 seconds, which makes three gaps; the next would start at
    // 244.
    clock.advance(200s);
    // A read takes a second, then the sleep.
    EXPECT_EQ(gaps(ledger[office].workReadsAt), (std::vector<qint64>{61, 61, 61}));

    ledger[office].work = Unexpected{ClientError::http(500)};
    // Without the clearing, the earlier gaps of 61 would be counted too. The loop wakes at 244,
    // fails, and tries again at 260 and 276, inside the window that ends at 280.
    ledger[office].workReadsAt.clear();
    clock.advance(80s);
    EXPECT_EQ(gaps(ledger[office].workReadsAt), (std::vector<qint64>{16, 16}));
}

TEST_F(PortfolioPolling, ReadsTheComputersPairedWhenItRefreshes)
{
    polling.show(key(paired, false, true));
    clock.advance(2s);
    paired = {office, studio};
    clock.advance(60s);
    // The list changed under the loop: the store follows it, and the next pass reads both.
    EXPECT_EQ(ledger[studio].workReads, 1);
}

TEST_F(PortfolioPolling, NothingIsReadBehindATerminalOrWithoutAWindow)
{
    for (const auto& key : {key(paired, true, true), key(paired, false, false)}) {
        polling.show(key);
        clock.advance(120s);
        EXPECT_EQ(ledger[office].workReads, 0);
        EXPECT_FALSE(polling.isRunning());
    }
    polling.show(key(paired, false, true));
    // No time passes here, so the first read has to start on showing and not after a sleep.
    clock.settle();
    EXPECT_EQ(ledger[office].workReads, 1);
}

TEST_F(PortfolioPolling, HidingOrANewKeyEndsTheLoopAndItsReadInFlight)
{
    // With five seconds to a read, hiding after one second falls in the middle of it.
    ledger[office].readTakes = 5s;
    polling.show(key(paired, false, true));
    clock.advance(1s);
    polling.hide();
    clock.advance(300s);
    EXPECT_EQ(ledger[office].workReads, 1);
    EXPECT_FALSE(store.snapshot().work.contains(office.id));  // its result was dropped
    EXPECT_FALSE(store.loading());
    EXPECT_FALSE(polling.isRunning());

    polling.show(key(paired, false, true));
    clock.advance(1s);
    polling.show(key(paired, true, true));
    clock.advance(300s);
    // One read from each polling show; the paused key ended the second loop, so 300 seconds add
    // none.
    EXPECT_EQ(ledger[office].workReads, 2);
}

TEST_F(PortfolioPolling, ARenameKeepsTheLoopAndAnAddressChangeRestartsIt)
{
    polling.show(key(paired, false, true));
    clock.advance(2s);
    EXPECT_EQ(ledger[office].workReads, 1);
    polling.show(key({Host{office.id, u"Renamed"_s, office.baseURL}}, false, true));
    clock.advance(2s);
    EXPECT_EQ(ledger[office].workReads, 1);  // still asleep in the same loop
    polling.show(key({Host{office.id, office.name, u"https://127.0.0.1:1"_s}}, false, true));
    clock.advance(2s);
    EXPECT_EQ(ledger[office].workReads, 2);  // read at once by the new loop
}

TEST_F(PortfolioPolling, ASavedCommandIsCheckedOnShowingAndWhenThePairedComputersChange)
{
    DeskPortfolioPending saved;
    saved.host = office;
    saved.operationId = QUuid::createUuid();
    saved.operation = u"weight"_s;
    saved.projectId = u"p1"_s;
    saved.weight = 4;
    saved.body = "{}";  // fails the saved-command check: nothing is ever sent for it
    journal->saved = saved;
    int checks = 0;  // recoveries begun
    bool busy = false;
    QObject::connect(&store, &DeskPortfolioStore::changed, [&] {
        // Counts the moments the store turns busy, since changed may be emitted several times
        // during one recovery.
        if (store.commandBusy() && !busy)
            ++checks;
        busy = store.commandBusy();
    });

    polling.show(key(paired, true, false));  // on screen, even without polling
    clock.advance(1s);
    EXPECT_EQ(checks, 1);
    // The key's text goes from paused to polling here, yet no check follows: the check depends on
    // the computers and not on that text.
    polling.show(key(paired, false, true));  // same computers
    clock.advance(1s);
    EXPECT_EQ(checks, 1);
    paired = {office, studio};
    polling.show(key(paired, false, true));
    clock.advance(1s);
    EXPECT_EQ(checks, 2);
    paired = {Host{office.id, u"Renamed"_s, office.baseURL}, studio};  // the polling's key stays
    polling.show(key(paired, false, true));
    clock.advance(1s);
    EXPECT_EQ(checks, 3);
    // Hiding forgets which computers were checked, so showing the same ones again checks once
    // more.
    polling.hide();
    polling.show(key(paired, false, true));
    clock.advance(1s);
    EXPECT_EQ(checks, 4);
    EXPECT_TRUE(store.recoveryNeeded());
    EXPECT_TRUE(ledger[office].receipts.empty());
    EXPECT_TRUE(ledger[office].executes.empty());
}

} // namespace
} // namespace pelorin::portfolio_store_test::polling
