/*
 * Runs a DeskRefreshLoop on a virtual clock against a scripted desk and checks which plans it
 * reads, when it reads them and what it publishes. The desk logs the plans and tokens it is
 * handed, and its reads sleep on the same clock the loop waits on, so a test acts, settles or
 * advances the clock, then compares the logs. The first three tests call refreshReading directly;
 * the last two start the loop and let its waits run out.
 */
#include "desktop/coordinator/DeskRefreshLoop.h"

#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <gmock/gmock.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace pelorin {

// A plan reads as its routes in a failure.
static void PrintTo(const DeskRefreshPlan& plan, std::ostream* out)
{
    // Indexed by the enumerator's integer value, so the names must stay in the order of
    // DeskRefreshRoute and cover each of its values; the lookup below has no bounds check.
    static const char* const names[] = {"health", "inventory", "runtime", "agents", "driver"};
    *out << (plan.questionsOnly ? "light{" : "{");
    for (const DeskRefreshRoute route : plan.routes)
        *out << ' ' << names[static_cast<int>(route)];
    *out << " }";
}

} // namespace pelorin

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;
using Read = DeskRefreshLoopSite::Read;

// A desk whose reads take `readTakes` on the virtual clock and bring `brings`; it logs each plan
// read and what it was told.
class ScriptedDesk final : public DeskRefreshLoopSite, public DeskWindowsSite {
public:
    explicit ScriptedDesk(ContinuousClock& continuous) : continuous_(continuous) {}

    // At 0s a read ends without suspending; above that it sleeps on the virtual clock and can be
    // cancelled meanwhile.
    std::chrono::seconds readTakes{0};
    Read brings = Read::everything;
    bool notices = false;
    // Runtime alone differs from both everything and idle, so the log shows whether a read came
    // from duePlan.
    DeskRefreshPlan due{{DeskRefreshRoute::runtime}, false};

    std::vector<DeskRefreshPlan> plans;
    std::vector<CancellationToken> tokens;
    std::vector<bool> published;
    int released = 0;
    int refreshingTold = 0;

    QCoro::Task<bool> noticesReachOwner() override { co_return notices; }
    DeskRefreshPlan duePlan() override { return due; }
    // The plan is taken by value because the coroutine's frame must own it across the sleep. It is
    // logged before the sleep, so a cancelled read still counts in `plans`.
    QCoro::Task<Read> readComputers(DeskRefreshPlan plan, CancellationToken token) override
    {
        plans.push_back(plan);
        tokens.push_back(token);
        // Copied before the sleep: a test that changes `brings` during a read changes only the
        // reads after it.
        const Read read = brings;
        if (readTakes > 0s) {
            const Slept slept = co_await continuous_.sleepFor(readTakes, token);
            if (slept == Slept::cancelled)
                co_return Read::nothing;
        }
        co_return read;
    }
    void readPublished(bool everything) override { published.push_back(everything); }
    void readReleased() override { ++released; }
    void refreshingChanged() override { ++refreshingTold; }
    void placeLoopsChanged() override {}

private:
    ContinuousClock& continuous_;
};

class RefreshLoop : public ::testing::Test {
protected:
    // The loop holds on to the desk, clocks and windows, so it goes first; settling then runs what
    // is still queued while the clock and the desk exist.
    ~RefreshLoop() override
    {
        loop.reset();
        clock.settle();
    }

    VirtualClock clock;
    ScriptedDesk desk{clock.continuous()};
    DeskWindows windows{desk};
    DeskRefreshCadence cadence = DeskRefreshCadence::standard();
    // Declared after the clock, desk, windows and cadence because its initializer uses them, and
    // members are built in declaration order.
    std::unique_ptr<DeskRefreshLoop> loop =
        std::make_unique<DeskRefreshLoop>(desk, clock.wall(), clock.continuous(), windows, cadence);
    const QUuid window = QUuid::createUuid();
};

const DeskRefreshPlan everything = DeskRefreshPlan::everything();
const DeskRefreshPlan idle = DeskRefreshPlan::idle();

// A second caller joins the running read only if that read's plan covers its own and no new
// generation began in between; otherwise a read of its own plan follows.
TEST_F(RefreshLoop, ACallerSharesTheRunningReadWhenItCoversItsPlan)
{
    struct Row {
        const char* name;
        DeskRefreshPlan running;
        DeskRefreshPlan wanted;
        bool newGeneration;  // between the two callers
        std::size_t reads;
    };
    const std::vector<Row> rows{
        {"the same plan", everything, everything, false, 1},
        {"a light read within a full one", everything, idle, false, 1},
        {"a full read after a light one", idle, everything, false, 2},
        {"a route the running read lacks", DeskRefreshPlan{{DeskRefreshRoute::health}, false},
         DeskRefreshPlan{{DeskRefreshRoute::runtime}, false}, false, 2},
        {"the same plan of a newer generation", everything, everything, true, 2},
    };
    for (const Row& row : rows) {
        // The rows share one loop and desk. Clearing the log, together with the check at the row's
        // end that no read is left, lets each row start from rest.
        desk.plans.clear();
        desk.readTakes = 1s;
        auto first = started(loop->refreshReading(row.running, {}));
        ASSERT_TRUE(loop->reading()) << row.name;
        if (row.newGeneration)
            loop->newGeneration();
        auto second = started(loop->refreshReading(row.wanted, {}));
        // Two reads of 1s one after the other need 2s, so 5s is enough for the rows that expect a
        // second read.
        clock.advance(5s);
        EXPECT_TRUE(first->done && second->done) << row.name;
        EXPECT_EQ(desk.plans.size(), row.reads) << row.name;
        EXPECT_EQ(desk.plans.front(), row.running) << row.name;
        if (row.reads == 2)
            EXPECT_EQ(desk.plans.back(), row.wanted) << row.name;
        EXPECT_FALSE(loop->reading()) << row.name;
    }
}

TEST_F(RefreshLoop, PublishesWhatAReadBringsWithTheFreshnessOfTheWindowsThen)
{
    struct Row {
        const char* name;
        Read brings;
        // No window and a visible window both give a freshness of 30; only an attached but hidden
        // window gives 120.
        std::optional<bool> visible;  // none: no window attached
        std::vector<bool> published;
        bool snapshot;
        double freshness;
    };
    const std::vector<Row> rows{
        {"a full read, a window visible", Read::everything, true, {true}, true, 30},
        {"a full read, no window", Read::everything, std::nullopt, {true}, true, 30},
        {"a light read, the window hidden", Read::questions, false, {false}, false, 120},
        {"a read that ended unread", Read::nothing, true, {}, false, 30},
    };
    for (const Row& row : rows) {
        // Each row has its own clock, desk, windows and loop, because lastUpdated and hasSnapshot
        // would otherwise carry over from the row before.
        VirtualClock rowClock;
        ScriptedDesk rowDesk{rowClock.continuous()};
        DeskWindows rowWindows{rowDesk};
        if (row.visible) {
            rowWindows.attach(window);
            rowWindows.setVisible(window, *row.visible);
        }
        rowDesk.brings = row.brings;
        DeskRefreshLoop rowLoop{rowDesk, rowClock.wall(), rowClock.continuous(), rowWindows, cadence};
        // Moves the time away from the clock's start, so lastUpdated has to hold the time of the
        // read.
        rowClock.advance(7s);
        // Each row asks for everything, so what the desk brings, not the plan, decides the
        // outcome: a light result sets lastUpdated but leaves hasSnapshot false.
        auto read = started(rowLoop.refreshReading(everything, {}));
        rowClock.settle();
        ASSERT_TRUE(read->done) << row.name;
        EXPECT_EQ(rowDesk.published, row.published) << row.name;
        EXPECT_EQ(rowLoop.lastUpdated().has_value(), !row.published.empty()) << row.name;
        if (rowLoop.lastUpdated())
            EXPECT_EQ(*rowLoop.lastUpdated(), rowClock.wall().now()) << row.name;
        EXPECT_EQ(rowLoop.hasSnapshot(), row.snapshot) << row.name;
        EXPECT_EQ(rowLoop.connectionFreshness(), row.freshness) << row.name;
        // Raised and lowered again, whatever the read brought.
        EXPECT_EQ(rowDesk.refreshingTold, 2) << row.name;
        EXPECT_FALSE(rowLoop.refreshing()) << row.name;
        EXPECT_EQ(rowDesk.released, 1) << row.name;
    }
}

// The clock never advances through the 10s, so the read can end only by its token: cancelRead
// cancels it, the sleep returns Slept::cancelled and the desk answers Read::nothing.
TEST_F(RefreshLoop, ACancelledReadIsReleasedAndPublishesNothing)
{
    desk.readTakes = 10s;
    auto read = started(loop->refreshReading(everything, {}));
    ASSERT_EQ(desk.tokens.size(), 1u);
    EXPECT_TRUE(loop->refreshing());
    loop->cancelRead();
    clock.settle();
    EXPECT_TRUE(desk.tokens.front().isCancelled());
    EXPECT_TRUE(read->done);
    EXPECT_TRUE(desk.published.empty());
    EXPECT_FALSE(loop->lastUpdated());
    EXPECT_FALSE(loop->reading());
    EXPECT_EQ(desk.released, 1);
}

TEST_F(RefreshLoop, WithWindowsItReadsAsTheCadenceAsks)
{
    // The steps run in order on one loop, so each starts with the wait the step before left
    // behind; moving or removing one shifts the times of those after it.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::chrono::seconds after;
        std::vector<DeskRefreshPlan> reads;  // since the step before
    };
    // The full read is asked for before start, so the first pass reads everything instead of what
    // is due.
    const auto attach = [this] {
        windows.attach(window);
        loop->wantFullRead();
        loop->start();
    };
    const auto show = [this](bool visible) {
        return [this, visible] {
            windows.setVisible(window, visible);
            loop->wake();
        };
    };
    // Traced from 0s: everything at 0s, what is due at 10s, then the window is hidden and the wait
    // counts 90s from that last read, giving the idle read at 100s. Showing the window reads again
    // at 100s. The full read asked for then does not cut the interval short and comes at 110s.
    const std::vector<Step> steps{
        {"attached with a full read asked for", attach, 0s, {everything}},
        {"not yet the visible interval", [] {}, 9s, {}},
        {"the visible interval reads what is due", [] {}, 1s, {desk.due}},
        {"hidden: the wait is the idle interval", show(false), 80s, {}},
        {"the idle interval reads lightly", [] {}, 10s, {idle}},
        {"shown after a light read: what is due at once", show(true), 0s, {desk.due}},
        {"a full read asked for and woken", [this] { loop->wantFullRead(); loop->wake(); }, 0s, {}},
        {"which the next pass reads", [] {}, 10s, {everything}},
        {"stopped", [this] { loop->stop(); }, 300s, {}},
    };
    std::size_t seen = 0;
    for (const Step& step : steps) {
        step.act();
        clock.settle();
        clock.advance(step.after);
        // Only the plans logged since the step before, found by the count kept in `seen`; the log
        // itself is never cleared.
        const std::vector<DeskRefreshPlan> fresh(desk.plans.begin() + static_cast<std::ptrdiff_t>(seen),
                                                 desk.plans.end());
        seen = desk.plans.size();
        EXPECT_EQ(fresh, step.reads) << step.name;
    }
    EXPECT_FALSE(loop->running());
}

// Without a window, start asks noticesReachOwner first: on false the loop ends unread, on true it
// reads everything at once and then waits the idle interval. The advances of 89s and 1s bracket
// those 90s.
TEST_F(RefreshLoop, WithoutWindowsItRunsOnlyWhileNoticesReachTheOwner)
{
    loop->start();
    clock.advance(5min);
    EXPECT_FALSE(loop->running());
    EXPECT_TRUE(desk.plans.empty());

    desk.notices = true;
    loop->start();
    clock.settle();
    EXPECT_TRUE(loop->running());
    EXPECT_EQ(desk.plans, std::vector<DeskRefreshPlan>{everything});
    clock.advance(89s);
    EXPECT_EQ(desk.plans.size(), 1u);
    clock.advance(1s);
    EXPECT_EQ(desk.plans.size(), 2u);

    // Notices stop reaching the owner: the next wake-up ends the loop.
    desk.notices = false;
    loop->wake();
    clock.settle();
    EXPECT_FALSE(loop->running());
    clock.advance(5min);
    EXPECT_EQ(desk.plans.size(), 2u);
}

} // namespace
} // namespace pelorin::test
