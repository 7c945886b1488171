/*
 * Checks the texts of the API spend section against a fixed clock, locale and time zone. Each test
 * takes the standard spend record, changes a few fields, wraps it in a snapshot through spendOf
 * and compares the resulting state. The tests go from a record that cannot be shown, through the
 * warnings around the totals, to the wording of single amounts and the details with their
 * breakdowns.
 */
#include "desktop/machines/UsageSpendSectionState.h"

#include "tests/desktop/machines/MachineReadings.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using namespace test;

UsageSpendSectionState spendOf(const DashboardStore::Snapshot& snapshot)
{
    return UsageSpendSectionState::make(snapshot, machineNow(), machineLocale, QTimeZone::utc());
}

// Puts the record into a snapshot first, so both overloads take the same path through make.
UsageSpendSectionState spendOf(const DashboardOverview::Spend& spend)
{
    return spendOf(spendSnapshot(spend));
}

TEST(DashboardSpendSectionState, ARecordThatCannotBeShownIsOneLineAlone)
{
    DashboardOverview::Spend second = spendRecord();
    second.schemaVersion = 2;
    // One snapshot comes without the spend helper and the other has a record of schema version 2.
    // Comparing the whole state shows that nothing but the unavailable flag is set, not even the
    // window.
    for (const DashboardStore::Snapshot& snapshot : {machineSnapshot(), spendSnapshot(second)}) {
        UsageSpendSectionState expected;
        expected.unavailable = true;
        EXPECT_EQ(spendOf(snapshot), expected);
    }
}

TEST(DashboardSpendSectionState, StatusAndFreshnessDecideTheWarningsAroundTheTotals)
{
    const QString stale = u"Spend source has not reported a fresh record."_s;
    const QString partial = u"Some records couldn\u2019t be read, so these totals may be low."_s;
    const QString nothingYet = u"No API spend to show yet. This computer hasn\u2019t reported a bill or an estimate."_s;
    const QString totals = u"Actual: $12.50 · Estimated: $14.25"_s;
    // Freshness decides the line above and "partial" the line below, so both can appear together.
    // Up to 300,000 ms counts as fresh; one more millisecond, a time ahead of the clock or no time
    // at all is stale. "unavailable" outranks this: its time of 0.0 is stale, yet the nothing-yet
    // sentence appears and the totals go.
    struct Case {
        const char* name;
        QString status;
        std::optional<double> observedAt;
        std::optional<QString> above;
        std::optional<QString> totals;
        std::optional<QString> below;
    } const cases[] = {
        {"complete and fresh", u"available"_s, machineNowMs, std::nullopt, totals, std::nullopt},
        {"any other status is complete", u"estimated"_s, machineNowMs - 300'000, std::nullopt, totals, std::nullopt},
        {"300.001 s old", u"available"_s, machineNowMs - 300'001, stale, totals, std::nullopt},
        {"observed in the future", u"available"_s, machineNowMs + 1, stale, totals, std::nullopt},
        {"never observed", u"available"_s, std::nullopt, stale, totals, std::nullopt},
        {"partial and fresh", u"partial"_s, machineNowMs, std::nullopt, totals, partial},
        {"partial and stale", u"partial"_s, 0.0, stale, totals, partial},
        {"unavailable", u"unavailable"_s, 0.0, nothingYet, std::nullopt, std::nullopt},
        {"case matters", u"Unavailable"_s, machineNowMs, std::nullopt, totals, std::nullopt},
    };
    for (const Case& c : cases) {
        DashboardOverview::Spend spend = spendRecord();
        spend.status = c.status;
        spend.sourceObservedAt = c.observedAt;
        const UsageSpendSectionState state = spendOf(spend);
        EXPECT_FALSE(state.unavailable) << c.name;
        EXPECT_EQ(state.window, u"Dec 1, 2026 \u2013 Dec 18, 2026"_s) << c.name;
        EXPECT_EQ(state.above, c.above) << c.name;
        EXPECT_EQ(state.totals, c.totals) << c.name;
        EXPECT_EQ(state.below, c.below) << c.name;
        EXPECT_TRUE(state.details) << c.name << ": details whatever the status";
    }
}

TEST(DashboardSpendSectionState, AmountsWindowAndCountsHaveAWordingWhenTheyCannotBeShown)
{
    // Fails every ordered comparison, so a check that only rejects values below zero would let it
    // through to the text.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<double> actual;
        std::optional<double> estimated;
        double start;
        double end;
        QString window;
        QString totals;
        // True only when no amount was given. A bill of -1.0 reads "No bill reported" as well but
        // gets no note, while 0.0 is a real amount and reads "$0.00".
        bool missingBill;
    } const cases[] = {
        {"both amounts", 0.0, 1234.5, 1'796'083'200'000.0, machineNowMs, u"Dec 1, 2026 \u2013 Dec 18, 2026"_s,
         u"Actual: $0.00 · Estimated: $1,234.50"_s, false},
        {"no bill", std::nullopt, std::nullopt, 0.0, machineNowMs, u"Unknown start \u2013 Dec 18, 2026"_s,
         u"Actual: No bill reported · Estimated: Unavailable"_s, true},
        {"a negative bill is not a missing one", -1.0, nan, 1'796'083'200'000.0, 8'640'000'000'000'000.0,
         u"Dec 1, 2026 \u2013 Unknown end"_s, u"Actual: No bill reported · Estimated: Unavailable"_s, false},
    };
    for (const Case& c : cases) {
        DashboardOverview::Spend spend = spendRecord();
        spend.actualUsd = c.actual;
        spend.estimatedUsd = c.estimated;
        // The two ends are worded separately, so one unusable end leaves the other date in place.
        spend.window = {c.start, c.end};
        const UsageSpendSectionState state = spendOf(spend);
        EXPECT_EQ(state.window, c.window) << c.name;
        EXPECT_EQ(state.totals, c.totals) << c.name;
        // The next check dereferences details, so the test must stop here if there are none.
        ASSERT_TRUE(state.details) << c.name;
        EXPECT_EQ(state.details->missingBill.has_value(), c.missingBill) << c.name;
    }
}

TEST(DashboardSpendSectionState, DetailsNameTheSourceCountTokensAndBreakTheSpendDown)
{
    DashboardOverview::Spend spend = spendRecord();
    spend.sourceObservedAt = machineNowMs - 7'200'000;
    spend.tokensOut.reset();
    // Each bucket holds actual, estimated, input and output, in that order. The input is unsorted
    // on purpose of the check: the expected rows follow the displayed names, Alpha, OpenAI API,
    // Zeta. Missing and negative amounts both read "Unavailable", and a missing count reads "?".
    spend.byProvider = {{u"zeta"_s, {1.0, 2.0, 10, 20}},
                        {u"Alpha"_s, {std::nullopt, -3.0, std::nullopt, 1500}},
                        {u"openai-api"_s, {0.5, std::nullopt, 3, std::nullopt}}};
    // Unlike provider names, the account key is shown unchanged.
    spend.byAccount = {{u"5:codex6:acct-7"_s, {2.0, 2.5, 1, 2}}};

    UsageSpendDetails expected;
    expected.source = u"USD · estimated from this computer's usage log · observed 2h ago"_s;
    expected.tokens = u"API usage: 120,000 input · unknown output tokens"_s;
    expected.byProvider = {
        {u"Alpha"_s, u"Actual Unavailable · Est. Unavailable · ? in / 1,500 out"_s},
        {u"OpenAI API"_s, u"Actual $0.50 · Est. Unavailable · 3 in / ? out"_s},
        {u"Zeta"_s, u"Actual $1.00 · Est. $2.00 · 10 in / 20 out"_s},
    };
    expected.byAccount = {{u"5:codex6:acct-7"_s, u"Actual $2.00 · Est. $2.50 · 1 in / 2 out"_s}};
    EXPECT_EQ(spendOf(spend).details, expected);

    // Another source verbatim; an unavailable record shows its source line alone.
    spend.source = u"provider-invoice"_s;
    // The buckets and token counts are still in the record, so their absence from the expected
    // details comes from this status alone.
    spend.status = u"unavailable"_s;
    spend.sourceObservedAt.reset();
    spend.currency = u"EUR"_s;
    UsageSpendDetails sourceOnly;
    sourceOnly.source = u"EUR · provider-invoice · observed Not observed"_s;
    EXPECT_EQ(spendOf(spend).details, sourceOnly);

    // Without a bill, the note says why nothing is billed; no breakdown without buckets.
    DashboardOverview::Spend unbilled = spendRecord();
    // Only the bill is removed; the estimate stays, and the note refers to it.
    unbilled.actualUsd.reset();
    const std::optional<UsageSpendDetails> details = spendOf(unbilled).details;
    ASSERT_TRUE(details);
    EXPECT_EQ(details->missingBill, u"No provider bill has been reported, so there is nothing billed to show. The "
                                    u"estimate is from this computer's own usage log."_s);
    EXPECT_TRUE(details->byProvider.empty());
    EXPECT_TRUE(details->byAccount.empty());
}

} // namespace
} // namespace pelorin
