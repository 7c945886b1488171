/*
 * Checks how a routing draft is copied from a computer's overview, edited, and turned back into
 * the changes to send, and how thresholds, lanes and levels are put into words. A draft starts
 * from the effective policy; changeCount(), patch() and laneChanges() then compare it with what
 * the computer reported, so they see differences in value and not the edits themselves. Cells and
 * thresholds travel in the patch, lanes separately. Most tests run a table of cases and name the
 * current one in the failure output.
 */
#include "desktop/routing/RoutingDraft.h"
#include "desktop/routing/RoutingPresentation.h"
#include "tests/desktop/routing/RoutingSamples.h"


#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace pelorin {

namespace {

using routing_test::jsonObject;
using routing_test::sampleOverview;

TEST(RoutingDraftTest, MadeFromAnOverviewHoldsTheEffectivePolicy)
{
    const RoutingOverview overview = sampleOverview();
    const RoutingDraft draft(overview);

    // The grid is eight job classes by three risks, so a complete draft has 24 cells, counting
    // those whose level is unknown.
    int cells = 0;
    for (const auto& [klass, row] : draft.effort)
        cells += static_cast<int>(row.size());
    EXPECT_EQ(cells, 24);
    EXPECT_EQ(draft.effort.at(JobClass::hard).at(Risk::high), EffortCell::max);
    EXPECT_EQ(draft.effort.at(JobClass::implementation).at(Risk::high), EffortCell::high);  // not the default
    // A level the computer reported as unknown keeps its cell, whereas the unknown job class gets
    // no row.
    EXPECT_EQ(draft.effort.at(JobClass::longContext).at(Risk::high), EffortCell::unknown);
    EXPECT_FALSE(draft.effort.contains(JobClass::unknown));

    // The record's field order differs from the editor's: every value goes by key.
    const std::map<RoutingThreshold, double> thresholds{{RoutingThreshold::minWeeklyRemainingPct, 20},
                                                        {RoutingThreshold::fiveHourFloorPct, 10},
                                                        {RoutingThreshold::maxPerSeat, 3},
                                                        {RoutingThreshold::staleProbeHours, 6},
                                                        {RoutingThreshold::chatgptReservePct, 25}};
    // Whole maps are compared, so a missing or additional threshold fails as well as a wrong
    // value.
    EXPECT_EQ(draft.thresholds, thresholds);
    const std::map<QString, bool> lanes{{QStringLiteral("zorevu"), true}, {QStringLiteral("team_alpha-two"), false}};
    EXPECT_EQ(draft.laneEnabled, lanes);

    // Equality goes by content: two empty drafts are equal, and one filled from an overview
    // differs from them.
    EXPECT_EQ(RoutingDraft{}, RoutingDraft{});
    EXPECT_NE(draft, RoutingDraft{});
}

// One edit to a fresh draft and the three results it must give. The expected patch is written as
// JSON text but compared as a parsed object, so the order of keys and the spacing don't matter.
struct DraftCase {
    const char* name;
    std::function<void(RoutingDraft&)> edit;
    // Changed cells, thresholds and lanes together, so it can be higher than the number of values
    // in the patch.
    int count;
    const char* patch;
    // Holds only lanes whose state differs from the reported one, with the new state.
    std::map<QString, bool> lanes;
};

TEST(RoutingDraftTest, CountsAndPatchesOnlyTheChangedValues)
{
    using E = EffortCell;
    // Makes an edit that sets one cell. The inner lambda copies its values because it runs long
    // after this call has returned. Its operator[] adds a row when the draft has none, which is
    // how the cases outside the grid get their unknown class or risk into the draft.
    const auto cell = [](JobClass klass, Risk risk, E level) {
        return [=](RoutingDraft& draft) { draft.effort[klass][risk] = level; };
    };
    // The sample runs implementation at high risk on high, maxPerSeat at 3, zorevu on and
    // team_alpha-two off. Against that, xhigh and 4 make two changes, while zorevu set to on makes
    // none. Values with no counterpart to compare, such as a lane no longer listed, are ignored,
    // and so are values missing from the draft: the empty draft changes nothing instead of
    // clearing the policy.
    const std::vector<DraftCase> cases{
        {"nothing changed", [](RoutingDraft&) {}, 0, "{}", {}},
        {"a cell and a threshold",
         [](RoutingDraft& draft) {
             draft.effort[JobClass::implementation][Risk::high] = E::xhigh;
             draft.thresholds[RoutingThreshold::maxPerSeat] = 4;
         },
         2, R"({"effort":{"implementation":{"high":"xhigh"}},"thresholds":{"maxPerSeat":4}})", {}},
        {"a cell set back to the policy's level",
         [](RoutingDraft& draft) {
             draft.effort[JobClass::implementation][Risk::high] = E::xhigh;
             // The second assignment restores the reported level, so nothing is left to send even
             // though the cell was edited twice.
             draft.effort[JobClass::implementation][Risk::high] = E::high;
         },
         0, "{}", {}},
        {"a cell set to unknown is no change", cell(JobClass::implementation, Risk::low, E::unknown), 0, "{}", {}},
        {"long context is sent under its hyphenated key", cell(JobClass::longContext, Risk::low, E::max), 1,
         R"({"effort":{"long-context":{"low":"max"}}})", {}},
        {"a level for a cell the computer reported unknown", cell(JobClass::longContext, Risk::high, E::high), 1,
         R"({"effort":{"long-context":{"high":"high"}}})", {}},
        {"a class outside the grid is ignored", cell(JobClass::unknown, Risk::low, E::high), 0, "{}", {}},
        {"a risk outside the grid is ignored", cell(JobClass::hard, Risk::unknown, E::high), 0, "{}", {}},
        {"two cells of one class share a row",
         [](RoutingDraft& draft) {
             draft.effort[JobClass::hard][Risk::low] = E::medium;
             // Both cells must end up under the single "hard" key; a second row for the class
             // would replace the first in the JSON object.
             draft.effort[JobClass::hard][Risk::high] = E::ultra;
         },
         2, R"({"effort":{"hard":{"low":"medium","high":"ultra"}}})", {}},
        {"cells of two classes give two rows",
         [](RoutingDraft& draft) {
             draft.effort[JobClass::ui][Risk::low] = E::high;
             draft.effort[JobClass::research][Risk::medium] = E::low;
         },
         2, R"({"effort":{"ui":{"low":"high"},"research":{"medium":"low"}}})", {}},
        {"a fractional threshold",
         [](RoutingDraft& draft) { draft.thresholds[RoutingThreshold::staleProbeHours] = 0.5; }, 1,
         R"({"thresholds":{"staleProbeHours":0.5}})", {}},
        {"a lane switched on counts but is not in the patch",
         [](RoutingDraft& draft) { draft.laneEnabled[QStringLiteral("team_alpha-two")] = true; }, 1, "{}",
         {{QStringLiteral("team_alpha-two"), true}}},
        {"a lane set to its reported state",
         [](RoutingDraft& draft) { draft.laneEnabled[QStringLiteral("zorevu")] = true; }, 0, "{}", {}},
        {"a lane the computer no longer lists",
         [](RoutingDraft& draft) { draft.laneEnabled[QStringLiteral("retired")] = true; }, 0, "{}", {}},
        {"the empty draft", [](RoutingDraft& draft) { draft = RoutingDraft{}; }, 0, "{}", {}},
    };

    const RoutingOverview overview = sampleOverview();
    for (const DraftCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new copy, so an edit can't carry over into the next one.
        RoutingDraft draft(overview);
        c.edit(draft);
        EXPECT_EQ(draft.changeCount(overview), c.count);
        // The patch is measured against the effective policy alone, which knows nothing of lanes;
        // those are compared with the overview's lane list on the next line.
        EXPECT_EQ(draft.patch(overview.effective), jsonObject(c.patch));
        EXPECT_EQ(draft.laneChanges(overview.lanes), c.lanes);
    }
}

TEST(RoutingDraftTest, ComparesWithTheEffectivePolicyNotTheDefaults)
{
    RoutingOverview overview = sampleOverview();
    RoutingDraft draft(overview);
    // The defaults hold xhigh here: choosing it is still a change from what the computer runs.
    draft.effort[JobClass::implementation][Risk::high] = EffortCell::xhigh;
    // The computer runs 3 and the defaults say 2, so this too moves the draft to the default and
    // away from what is in force.
    draft.thresholds[RoutingThreshold::maxPerSeat] = 2;
    EXPECT_EQ(draft.changeCount(overview), 2);

    // The patch follows the policy it is given.
    EXPECT_EQ(draft.patch(overview.defaults), QJsonObject());
}

// Text as typed into one threshold's field, and the number it must give. The threshold matters
// only when reading fails, since it picks the error text.
struct ThresholdTextCase {
    RoutingThreshold threshold;
    QString text;
    std::optional<double> value;  // none: the field's error
};

TEST(RoutingDraftTest, ThresholdTextReadsOneFiniteNumber)
{
    using T = RoutingThreshold;
    // A comma may stand for the decimal point, so "12,5" gives 12.5, but it can't group thousands
    // as in "1,000.5". Signs, exponents and a bare leading or trailing point are accepted:
    // "-2.5e1" is -25. The whole text must be one number, so a unit or a second number fails.
    // "1e999" is too large for a double and fails along with "inf" and "nan".
    const std::vector<ThresholdTextCase> cases{
        {T::maxPerSeat, QStringLiteral(" \t12,5 \t"), 12.5},
        {T::minWeeklyRemainingPct, QStringLiteral("150"), 150},  // no range check
        {T::fiveHourFloorPct, QStringLiteral("-2.5e1"), -25},
        {T::staleProbeHours, QStringLiteral("+.5"), 0.5},
        {T::staleProbeHours, QStringLiteral("0.01"), 0.01},
        {T::chatgptReservePct, QStringLiteral("7."), 7},
        {T::maxPerSeat, QStringLiteral("1,000.5"), std::nullopt},
        {T::maxPerSeat, QStringLiteral("inf"), std::nullopt},
        {T::minWeeklyRemainingPct, QStringLiteral("nan"), std::nullopt},
        {T::minWeeklyRemainingPct, QStringLiteral("1e999"), std::nullopt},
        {T::staleProbeHours, QString(), std::nullopt},
        {T::staleProbeHours, QStringLiteral(" \t "), std::nullopt},
        {T::fiveHourFloorPct, QStringLiteral("ten"), std::nullopt},
        {T::fiveHourFloorPct, QStringLiteral("12%"), std::nullopt},
        {T::chatgptReservePct, QStringLiteral("12\n"), std::nullopt},  // only spaces and tabs are trimmed
        {T::chatgptReservePct, QStringLiteral("1 2"), std::nullopt},
        {T::chatgptReservePct, QStringLiteral("0x10"), std::nullopt},
        {T::chatgptReservePct, QStringLiteral("."), std::nullopt},
    };
    // The error names the field's range whatever was wrong with the text, so an empty field and
    // "nan" read the same. The range is advice at this stage: 150 is read without error for a
    // field described as 0 to 100 %.
    const std::map<RoutingThreshold, QString> errors{
        {T::minWeeklyRemainingPct, QStringLiteral("Enter a number from 0 to 100 %.")},
        {T::fiveHourFloorPct, QStringLiteral("Enter a number from 0 to 100 %.")},
        {T::maxPerSeat, QStringLiteral("Enter a number from 1 to 20 tasks.")},
        {T::staleProbeHours, QStringLiteral("Enter a number from 0.01 to 720 hours.")},
        {T::chatgptReservePct, QStringLiteral("Enter a number from 0 to 100 %.")},
    };
    for (const ThresholdTextCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Expected<double, QString> read = parseThresholdText(c.threshold, c.text);
        if (c.value) {
            ASSERT_TRUE(read);
            // Compared exactly, which works because each expected value is the double nearest to
            // the typed number.
            EXPECT_EQ(*read, *c.value);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), errors.at(c.threshold));
        }
    }
}

TEST(RoutingDraftTest, ThresholdsHaveTheirKeysTitlesAndRanges)
{
    using T = RoutingThreshold;
    struct Texts {
        T threshold;
        const char* key;
        const char* title;
        const char* range;
    };
    // The order is part of the expectation, as the entries are compared by position with
    // allThresholds().
    const std::vector<Texts> expected{
        {T::minWeeklyRemainingPct, "minWeeklyRemainingPct", "Weekly allowance left", "0 to 100 %"},
        {T::fiveHourFloorPct, "fiveHourFloorPct", "Five-hour allowance left", "0 to 100 %"},
        {T::maxPerSeat, "maxPerSeat", "Tasks per Zorevu account", "1 to 20 tasks"},
        {T::staleProbeHours, "staleProbeHours", "Usage reading too old after", "0.01 to 720 hours"},
        {T::chatgptReservePct, "chatgptReservePct", "ChatGPT kept for you", "0 to 100 %"},
    };
    // Must stop the test on a mismatch, because the loop indexes both lists with the same counter.
    ASSERT_EQ(allThresholds().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Texts& t = expected[i];
        SCOPED_TRACE(t.key);
        EXPECT_EQ(allThresholds()[i], t.threshold);
        EXPECT_EQ(thresholdKey(t.threshold), QLatin1String(t.key));
        // The key has to lead back to its threshold, so that a value written under it can be read
        // again.
        EXPECT_EQ(enumFromRaw<RoutingThreshold>(QString::fromLatin1(t.key)), t.threshold);
        EXPECT_EQ(thresholdTitle(t.threshold), QLatin1String(t.title));
        EXPECT_EQ(thresholdRangeText(t.threshold), QLatin1String(t.range));
        EXPECT_FALSE(thresholdDetail(t.threshold).isEmpty());
    }
    EXPECT_EQ(thresholdDetail(T::maxPerSeat), QStringLiteral("The most tasks one Zorevu account runs at once."));
    // Keys match exactly: a different case or a trailing space finds no threshold, rather than a
    // near one.
    EXPECT_FALSE(enumFromRaw<RoutingThreshold>(u"MaxPerSeat"));
    EXPECT_FALSE(enumFromRaw<RoutingThreshold>(u"maxPerSeat "));
}

TEST(RoutingPresentationTest, NumbersAreWholeDigitsOrTheShortestText)
{
    // Whole numbers are written as plain digits up to fifteen of them; from 1e15 on, either sign,
    // the exponent form takes over. Negative zero loses its sign. Other values get the shortest
    // text that reads back to the same double, which for 0.1 + 0.2 takes seventeen digits because
    // the sum isn't exactly 0.3.
    const std::vector<std::pair<double, QString>> cases{
        {4.0, QStringLiteral("4")},
        {7.0, QStringLiteral("7")},
        {-2.0, QStringLiteral("-2")},
        {-0.0, QStringLiteral("0")},
        {0.25, QStringLiteral("0.25")},
        {12.5, QStringLiteral("12.5")},
        {0.01, QStringLiteral("0.01")},
        {0.1 + 0.2, QStringLiteral("0.30000000000000004")},
        {999999999999999.0, QStringLiteral("999999999999999")},
        {-999999999999999.0, QStringLiteral("-999999999999999")},
        {1e15, QStringLiteral("1e+15")},
        {-1e15, QStringLiteral("-1e+15")},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(RoutingPresentation::number(value), text);
    }
}

TEST(RoutingPresentationTest, BillingLaneClassAndRiskTitles)
{
    using namespace RoutingPresentation;
    // Modes without a title of their own keep their text apart from a capital first letter,
    // accented letters included, and an empty mode says that nothing was stated.
    const std::vector<std::pair<QString, QString>> billing{
        {QStringLiteral("subscription"), QStringLiteral("Subscription")},
        {QStringLiteral("flat"), QStringLiteral("Flat rate")},
        {QStringLiteral("metered"), QStringLiteral("Pay as you go")},
        {QString(), QStringLiteral("Not stated")},
        {QStringLiteral("pool"), QStringLiteral("Pool")},
        {QStringLiteral("perSeat MODE"), QStringLiteral("PerSeat MODE")},  // only the first letter changes
        {QStringLiteral("\u00E9tude"), QStringLiteral("\u00C9tude")},
        {QStringLiteral("Metered"), QStringLiteral("Metered")},  // listed modes match exactly
    };
    for (const auto& [mode, title] : billing)
        EXPECT_EQ(billingTitle(mode), title) << mode.toStdString();

    // Names such as codex and glm-api have fixed titles. Any other id is split at hyphens and
    // underscores, and each word gets a capital followed by small letters, so "NEW_lane" becomes
    // "New Lane". A dot doesn't split, hence "Lane.v2".
    const std::vector<std::pair<QString, QString>> lanes{
        {QStringLiteral("zorevu"), QStringLiteral("Zorevu")},
        {QStringLiteral("codex"), QStringLiteral("ChatGPT")},
        {QStringLiteral("glm-api"), QStringLiteral("GLM (API)")},
        {QStringLiteral("team_alpha-two"), QStringLiteral("Team Alpha Two")},
        {QStringLiteral("NEW_lane"), QStringLiteral("New Lane")},
        {QStringLiteral("lane.v2"), QStringLiteral("Lane.v2")},
    };
    for (const auto& [id, title] : lanes)
        EXPECT_EQ(laneTitle(id), title) << id.toStdString();

    QStringList classTitles;
    for (const JobClass klass : classes)
        classTitles << classTitle(klass);
    // Joining the titles checks their order as well as their wording, and also that the unknown
    // class isn't among those listed.
    EXPECT_EQ(classTitles.join(u','),
              QStringLiteral("Hard,Implementation,Mechanical,Review,Long context,iOS,UI,Research"));
    EXPECT_EQ(classTitle(JobClass::unknown), QStringLiteral("Other"));
    QStringList riskTitles;
    for (const Risk risk : risks)
        riskTitles << riskTitle(risk);
    EXPECT_EQ(riskTitles.join(u','), QStringLiteral("Low,Medium,High"));
    EXPECT_EQ(riskTitle(Risk::unknown), QStringLiteral("Other"));
    // The list of levels leaves out unknown, in line with the draft, where setting a cell to
    // unknown counts as no change.
    EXPECT_EQ(std::count(levels.begin(), levels.end(), EffortCell::unknown), 0);
}

} // namespace

} // namespace pelorin
