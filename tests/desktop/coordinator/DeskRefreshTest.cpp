/*
 * Checks how a cadence turns a ledger of route start times into the next plan. Each test notes
 * routes at a fixed time and asks for the plan at a later or earlier one, so no clock runs. A
 * route is due when it was never noted, when its noted time lies after now, or when its interval
 * has passed. Live sockets stretch inventory and runtime from 10s to 30s, and the automation
 * screen shortens driver from 60s to 10s.
 */
#include "desktop/coordinator/DeskRefresh.h"

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using Route = DeskRefreshRoute;
using Routes = std::set<DeskRefreshRoute>;

const DeskRefreshLedger::time_point T = std::chrono::sys_days(std::chrono::year(2025) / 3 / 1) + 9h;

// Gives the five routes one start time, so a test's elapsed time and flags alone decide what is
// due.
DeskRefreshLedger allNotedAt(DeskRefreshLedger::time_point at)
{
    DeskRefreshLedger ledger;
    ledger.note(DeskRefreshPlan::everything(), at);
    return ledger;
}

TEST(DeskRefreshPlans, StaticPlans)
{
    EXPECT_EQ(DeskRefreshPlan::everything(),
              (DeskRefreshPlan{{Route::health, Route::inventory, Route::runtime, Route::agents, Route::driver}, false}));
    EXPECT_EQ(DeskRefreshPlan::idle(), (DeskRefreshPlan{{Route::health}, true}));
    EXPECT_EQ(DeskRefreshCadence::standard(), (DeskRefreshCadence{10, 90, 1, 2, 3, 3, 6}));
}

struct DueCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::chrono::milliseconds sinceNoted;
    bool sockets;
    bool automation;
    Routes due;
};

class DeskRefreshDue : public testing::TestWithParam<DueCase> {};

TEST_P(DeskRefreshDue, RoutesDueAfterEveryRouteWasRead)
{
    const DueCase& c = GetParam();
    const DeskRefreshPlan plan =
        DeskRefreshCadence::standard().plan(allNotedAt(T), T + c.sinceNoted, c.sockets, c.automation);
    EXPECT_EQ(plan.routes, c.due);
    EXPECT_FALSE(plan.questionsOnly);
}

INSTANTIATE_TEST_SUITE_P(
    Standard, DeskRefreshDue,
    testing::Values(DueCase{"nothing_at_9_9s", 9900ms, false, false, {}},
                    DueCase{"visible_interval_at_10s", 10s, false, false, {Route::health, Route::inventory, Route::runtime}},
                    DueCase{"agents_at_30s", 30s, false, false,
                            {Route::health, Route::inventory, Route::runtime, Route::agents}},
                    DueCase{"driver_at_60s", 60s, false, false,
                            {Route::health, Route::inventory, Route::runtime, Route::agents, Route::driver}},
                    DueCase{"sockets_hold_inventory_and_runtime_at_10s", 10s, true, false, {Route::health}},
                    DueCase{"sockets_release_them_at_30s", 30s, true, false,
                            {Route::health, Route::inventory, Route::runtime, Route::agents}},
                    DueCase{"automation_screen_makes_driver_due_at_10s", 10s, false, true,
                            {Route::health, Route::inventory, Route::runtime, Route::driver}},
                    DueCase{"clock_went_back", -1ms, true, false,
                            {Route::health, Route::inventory, Route::runtime, Route::agents, Route::driver}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A route without an entry is due even with sockets on, which would otherwise hold back inventory
// and runtime.
TEST(DeskRefreshDueRules, EmptyLedgerMakesEveryRouteDue)
{
    EXPECT_EQ(DeskRefreshCadence::standard().plan({}, T, true, false), DeskRefreshPlan::everything());
}

// At T + 1s the other routes are one second old and not due. Agents, noted an hour ahead, is due
// at once instead of waiting for the clock to catch up.
TEST(DeskRefreshDueRules, OnlyTheRouteStartedLaterThanNowIsDue)
{
    DeskRefreshLedger ledger = allNotedAt(T);
    ledger.started[Route::agents] = T + 1h;
    EXPECT_EQ(DeskRefreshCadence::standard().plan(ledger, T + 1s, false, false).routes, Routes{Route::agents});
}

TEST(DeskRefreshLedgerNotes, IdleRecordsHealthOnlyEverythingRecordsAll)
{
    DeskRefreshLedger ledger;
    ledger.note(DeskRefreshPlan::idle(), T);
    EXPECT_EQ(ledger.started, (std::map<Route, DeskRefreshLedger::time_point>{{Route::health, T}}));

    // Noting again replaces the earlier time: health moves from T to T + 5s and the other four
    // routes are added.
    ledger.note(DeskRefreshPlan::everything(), T + 5s);
    EXPECT_EQ(ledger.started.size(), 5u);
    for (const auto& [route, at] : ledger.started)
        EXPECT_EQ(at, T + 5s);
}

} // namespace
} // namespace pelorin
