/*
 * Checks the values that DriverRunDetailState derives from a run record, without creating a
 * widget. detailRun() supplies a filled-in record, a test changes what it cares about, and
 * stateOf() passes the record through DriverRunDetailState::make. Many expectations spell out the
 * displayed sentence, so a change of wording fails here too. The confirmation and output key tests
 * call static functions and need no built state.
 */
#include "desktop/automation/views/DriverRunDetail.h"

#include "desktop/automation/DriverControlPresentation.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

DriverRuntimeRun detailRun(const QString& phase = u"running"_s, bool cancellable = true)
{
    DriverRuntimeRun r;
    r.id = u"run-7"_s;
    r.bootId = u"boot-1"_s;
    r.projectId = u"site"_s;
    r.taskId = u"desk-2026-12-17-1015-0a9f"_s;
    r.attempt = 3;
    r.phase = phase;
    r.updatedAt = 1'797'501'600'000.0;
    r.identity = {u"gw-1"_s, u"driver-run"_s, u"run-7"_s, u"boot-1"_s};
    r.cancellable = cancellable;
    return r;
}

// With output and outputError both left out, the state takes its loading form, which tests about
// other parts can ignore.
DriverRunDetailState stateOf(const DriverRuntimeRun& run, bool canCancel = true,
                             const std::optional<DriverRunShownOutput>& output = std::nullopt,
                             const std::optional<QString>& outputError = std::nullopt)
{
    return DriverRunDetailState::make(run, canCancel, std::nullopt, output, outputError);
}

TEST(DriverRunDetailStateTest, ComparisonMarksWhatDiffers)
{
    const DriverRuntimeRun run = detailRun();
    const DriverRunDetailState state = stateOf(run);
    const auto rows = DriverControlPresentation::comparison(run);
    // The sizes must match before the loop indexes both lists with one i. The expected rows come
    // from the presentation call itself, so what is pinned here is their order and the added
    // suffix.
    ASSERT_EQ(state.comparison.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(state.comparison[i].field, rows[i].field);
        EXPECT_EQ(state.comparison[i].requested, rows[i].requested);
        EXPECT_EQ(state.comparison[i].differs, rows[i].differs);
        EXPECT_EQ(state.comparison[i].observed,
                  rows[i].differs ? rows[i].observed + u" \u2014 differs from request"_s : rows[i].observed);
    }
}

TEST(DriverRunDetailStateTest, TokenLine)
{
    struct Case {
        const char* name;
        std::optional<DriverRuntimeRun::Actual> actual;
        std::optional<QString> line;
    };
    // A present Actual with neither count behaves like a missing one: no line at all, not a line
    // with two dashes.
    DriverRuntimeRun::Actual none;
    DriverRuntimeRun::Actual outOnly;
    outOnly.outputTokens = 340;
    DriverRuntimeRun::Actual both;
    both.inputTokens = 12'000;
    // Zero is a reported count and prints as 0; a count that is absent while the other is present
    // prints as a dash.
    both.outputTokens = 0;
    const std::vector<Case> cases{
        {"no actual", std::nullopt, std::nullopt},
        {"neither count", none, std::nullopt},
        {"output only", outOnly, u"Tokens reported: \u2014 in \u00B7 340 out"_s},
        {"both, one of them zero", both, u"Tokens reported: 12000 in \u00B7 0 out"_s},
    };
    for (const Case& c : cases) {
        DriverRuntimeRun run = detailRun();
        run.actual = c.actual;
        EXPECT_EQ(stateOf(run).tokens, c.line) << c.name;
    }
}

TEST(DriverRunDetailStateTest, Verification)
{
    struct Case {
        const char* name;
        std::optional<DriverRuntimeRun::Verification> verification;
        std::optional<DriverRunDetailState::Verification> shown;
    };
    // The wording follows the passed flag, and the exit code is a separate optional part: 0 prints
    // as "exit 0", an absent code as "exit not reported". Treating 0 as absent would break the
    // first of these.
    const std::vector<Case> cases{
        {"none", std::nullopt, std::nullopt},
        {"passed", DriverRuntimeRun::Verification{u"npm test"_s, 0, true},
         DriverRunDetailState::Verification{true, u"Verification passed \u00B7 exit 0 \u00B7 npm test"_s}},
        {"failed without exit code", DriverRuntimeRun::Verification{u"make check"_s, std::nullopt, false},
         DriverRunDetailState::Verification{false,
                                            u"Verification did not pass \u00B7 exit not reported \u00B7 make check"_s}},
    };
    for (const Case& c : cases) {
        DriverRuntimeRun run = detailRun();
        run.verification = c.verification;
        EXPECT_EQ(stateOf(run).verification, c.shown) << c.name;
    }
}

TEST(DriverRunDetailStateTest, CancelIsOfferedOnlyForACancellableUnfinishedRun)
{
    struct Case {
        QString phase;
        bool cancellable;
        bool canCancel;
        bool offered;
        bool enabled;
    };
    // The offer depends on the run: its cancellable flag, and a phase other than completed, failed
    // or cancelled. Enabling it also takes canCancel. So running with true, false is offered but
    // disabled, while completed with true, true is not offered.
    const std::vector<Case> cases{
        {u"running"_s, true, true, true, true},
        {u"running"_s, true, false, true, false},
        {u"running"_s, false, true, false, false},
        {u"completed"_s, true, true, false, false},
        {u"failed"_s, true, true, false, false},
        {u"cancelled"_s, true, true, false, false},
        {u"uncertain"_s, true, true, true, true},
        {u"Completed"_s, true, true, true, true},  // exact words only
    };
    for (const Case& c : cases) {
        const DriverRunDetailState state = stateOf(detailRun(c.phase, c.cancellable), c.canCancel);
        EXPECT_EQ(state.offersCancel, c.offered) << c.phase.toStdString() << c.cancellable << c.canCancel;
        EXPECT_EQ(state.cancelEnabled, c.enabled) << c.phase.toStdString() << c.cancellable << c.canCancel;
    }
}

TEST(DriverRunDetailStateTest, OnlyAnUncertainRunSaysItsOutcomeIsUnconfirmed)
{
    EXPECT_TRUE(stateOf(detailRun(u"uncertain"_s)).outcomeUnconfirmed);
    EXPECT_FALSE(stateOf(detailRun(u"running"_s)).outcomeUnconfirmed);
}

TEST(DriverRunDetailStateTest, OutputAreaIsExactlyOneOfThreeForms)
{
    const RedactedValue token{true, {RedactedKind::token}, 40};
    struct Case {
        const char* name;
        std::optional<DriverRunShownOutput> output;
        std::optional<QString> error;
        DriverRunDetailState::Output form;
        QString text;
        std::vector<RedactedValue> chips;
        std::optional<QString> truncation;
    };
    // Empty text is replaced by a placeholder but keeps its redactions, because the two are filled
    // independently. The truncation note follows the flag and not the length: "tail" has four
    // characters and still gets it.
    const std::vector<Case> cases{
        {"loading", std::nullopt, std::nullopt, DriverRunDetailState::Output::loading, u"Loading output\u2026"_s, {},
         std::nullopt},
        {"failed", std::nullopt, u"Output could not be loaded for this exact run. Timed out."_s,
         DriverRunDetailState::Output::failed, u"Output could not be loaded for this exact run. Timed out."_s, {},
         std::nullopt},
        {"empty text with a redaction", DriverRunShownOutput{QString(), false, {token}}, std::nullopt,
         DriverRunDetailState::Output::shown, u"No output reported yet."_s, {token}, std::nullopt},
        {"truncated", DriverRunShownOutput{u"tail"_s, true, {}}, std::nullopt, DriverRunDetailState::Output::shown,
         u"tail"_s, {}, u"Showing the most recent 64000 characters."_s},
    };
    for (const Case& c : cases) {
        const DriverRunDetailState state = stateOf(detailRun(), true, c.output, c.error);
        EXPECT_EQ(state.output, c.form) << c.name;
        EXPECT_EQ(state.outputText, c.text) << c.name;
        EXPECT_EQ(state.redactions, c.chips) << c.name;
        EXPECT_EQ(state.truncationNote, c.truncation) << c.name;
    }
}

TEST(DriverRunDetailStateTest, ConfirmationNamesTheExactRun)
{
    EXPECT_EQ(DriverRunDetailState::confirmationTitle(), u"Cancel this exact automation run?"_s);
    // Project, task and attempt make up the name of the run; the run id "run-7" does not appear in
    // the message.
    EXPECT_EQ(DriverRunDetailState::confirmationMessage(detailRun()),
              u"site \u00B7 desk-2026-12-17-1015-0a9f \u00B7 attempt 3. Only this run identity is targeted, and an "
              u"acknowledgement does not mean the provider has stopped."_s);
}

TEST(DriverRunDetailStateTest, OutputKeyChangesWithIdentityAndEveryNewerRecord)
{
    const DriverRuntimeRun run = detailRun();
    DriverRuntimeRun newer = run;
    // One millisecond is enough for a new key. Even held as a double the sum is exact, since
    // 1,797,501,600,000 is far below 2 to the power 53.
    newer.updatedAt += 1;
    DriverRuntimeRun regenerated = run;
    regenerated.identity.generation = u"boot-2"_s;
    DriverRuntimeRun otherPhase = run;
    otherPhase.phase = u"completed"_s;
    EXPECT_NE(DriverRunDetailState::outputKey(run), DriverRunDetailState::outputKey(newer));
    EXPECT_NE(DriverRunDetailState::outputKey(run), DriverRunDetailState::outputKey(regenerated));
    // Phase is not part of the key. A run that goes from running to completed gets a new key
    // through its newer updatedAt, not through the phase itself.
    EXPECT_EQ(DriverRunDetailState::outputKey(run), DriverRunDetailState::outputKey(otherPhase));
}

} // namespace
} // namespace pelorin
