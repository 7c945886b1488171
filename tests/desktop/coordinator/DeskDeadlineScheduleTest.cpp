/*
 * Checks the moments at which a deadline schedule asks for a redraw. The schedule turns a start,
 * optional deadlines and a backstop in seconds into a generator, and each call for the next tick
 * gives a later time. The table writes deadlines and ticks as offsets from one fixed start and
 * compares the first few.
 */
#include "desktop/coordinator/DeskDeadlineSchedule.h"

#include <gmock/gmock.h>

#include <limits>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using Time = DeskDeadlineTicks::time_point;

// 1 March 2025 at 09:00 UTC. The expected ticks are offsets from it, so no test reads the real
// clock.
const Time T = std::chrono::sys_days(std::chrono::year(2025) / 3 / 1) + 9h;

// The backstop keeps the ticks coming without end, so the caller says how many to take. The
// generator is passed by value and advanced here.
std::vector<Time> firstTicks(DeskDeadlineTicks ticks, std::size_t count)
{
    std::vector<Time> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(ticks.next());
    return out;
}

struct TickCase {
    const char* name;
    std::vector<std::optional<std::chrono::milliseconds>> deadlines;  // after T
    double backstop;
    std::vector<std::chrono::milliseconds> expected;                   // after T
};

class DeskDeadlineTickTable : public testing::TestWithParam<TickCase> {};

TEST_P(DeskDeadlineTickTable, YieldsStartDeadlinesAndBackstops)
{
    const TickCase& c = GetParam();
    std::vector<std::optional<Time>> deadlines;
    for (const auto& d : c.deadlines)
        deadlines.push_back(d ? std::optional<Time>(T + *d) : std::nullopt);
    std::vector<Time> expected;
    for (const auto e : c.expected)
        expected.push_back(T + e);
    // The length of the expected list sets how many ticks are taken, so a duplicate shifts the
    // later ones and fails.
    EXPECT_EQ(firstTicks(DeskDeadlineSchedule{deadlines, c.backstop}.entries(T), expected.size()), expected);
}

// Each deadline ticks half a second late: 4 s gives 4.5 s. One at -200 ms still ticks at 300 ms,
// while one at -500 ms would fall on the start and is dropped. A deadline at 14.5 s lands on the
// 15 s backstop and yields one tick. Backstops count from the start, not from the last deadline,
// and zero, negative or NaN becomes one second.
INSTANTIATE_TEST_SUITE_P(
    Ticks, DeskDeadlineTickTable,
    testing::Values(
        TickCase{"backstop_only", {}, 15, {0ms, 15s, 30s, 45s}},
        TickCase{"zero_backstop_is_one_second", {}, 0, {0ms, 1s, 2s}},
        TickCase{"negative_backstop_is_one_second", {}, -4, {0ms, 1s, 2s}},
        TickCase{"nan_backstop_is_one_second", {}, std::numeric_limits<double>::quiet_NaN(), {0ms, 1s, 2s}},
        TickCase{"deadlines_between_backstops", {20s, 4s}, 15, {0ms, 4500ms, 15s, 20500ms, 30s}},
        TickCase{"absent_deadlines_skipped", {std::nullopt, 4s, std::nullopt}, 15, {0ms, 4500ms, 15s}},
        TickCase{"just_passed_deadline_still_redraws", {-200ms}, 15, {0ms, 300ms, 15s}},
        TickCase{"deadline_half_a_second_ago_dropped", {-500ms, -2s}, 15, {0ms, 15s, 30s}},
        TickCase{"deadline_on_a_backstop_yields_once", {14500ms}, 15, {0ms, 15s, 30s, 45s}},
        TickCase{"equal_deadlines_yield_once", {3s, 3s}, 15, {0ms, 3500ms, 15s}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DeskDeadlineTicks, InfiniteBackstopStillAdvances)
{
    DeskDeadlineTicks ticks(T, {T + 10s}, std::numeric_limits<double>::infinity());
    EXPECT_EQ(ticks.next(), T);
    EXPECT_EQ(ticks.next(), T + 10500ms);
    // An infinite step cannot be added to a time point, so the test asks only that the next tick
    // is later than the last.
    EXPECT_GT(ticks.next(), T + 10500ms);
}

} // namespace
} // namespace pelorin
