/*
 * Runs one journal step per case over a launch laid out up to a chosen point, and compares its
 * outcome together with the checkpoints it reached. The steps object is given a journal tied to a
 * log, which records the checkpoints and fails at the kind a case names. The write steps reach
 * temporaryWritten and then published for their record, while the read reaches none.
 */
#include "JournalFixture.h"
#include "JournalLiveLaunch.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace pelorin {
namespace journal_steps_unit_test {

using Journal = LocalGatewayLaunchJournal;
using Kind = Journal::Checkpoint::Kind;
using Steps = LocalGatewayLaunchJournalSteps;
using test::JournalFixture;
using test::outcomeName;
using test::SampleLaunch;

// The steps write through the journal they are given and no other: its checkpoints are the ones
// reached, and a checkpoint of that journal that fails ends the step with its failure.
TEST(LocalGatewayLaunchJournalSteps, WritesThroughTheJournalItIsGivenAndStopsWhereItsCheckpointFails)
{
    struct Case {
        const char* what;
        // The letters grow with the launch: the prepared child is written over A, the execution
        // gate over AP and node ready over APG. The empty text, used for the spawn attempt, lays
        // out no record.
        const char* laidOut;  // the step records already there
        std::optional<Kind> failAt;
        std::function<Journal::Result<Journal::Done>(const Steps&, const SampleLaunch&)> step;
        const char* expected;
    };
    // Shared by the plain row and the two failing ones, so that those differ only in the
    // checkpoint that fails.
    const auto prepared = [](const Steps& s, const SampleLaunch& l) {
        return s.recordPreparedChild(l.childPrepared, l.intent);
    };
    // A failing checkpoint is itself logged. Failing at temporaryWritten therefore leaves one
    // entry, and failing at published leaves two.
    const Case cases[] = {
        {"prepared child", "A", std::nullopt, prepared,
         "ok: temporaryWritten(child-prepared.json) published(child-prepared.json)"},
        {"execution gate", "AP", std::nullopt,
         [](const Steps& s, const SampleLaunch& l) { return s.recordExecutionGate(l.executionGate, l.intent); },
         "ok: temporaryWritten(execution-gate.json) published(execution-gate.json)"},
        {"node ready", "APG", std::nullopt,
         [](const Steps& s, const SampleLaunch& l) { return s.recordNodeReady(l.nodeReady, l.intent, {}); },
         "ok: temporaryWritten(node-ready.json) published(node-ready.json)"},
        {"child exit", "AP", std::nullopt,
         [](const Steps& s, const SampleLaunch& l) { return s.recordChildExit(l.childExit, l.intent); },
         "ok: temporaryWritten(child-exit.json) published(child-exit.json)"},
        {"spawn attempt", "", std::nullopt,
         [](const Steps& s, const SampleLaunch& l) {
             // The callback returns Done at once and ignores its argument, so the log shows only
             // the checkpoints of the attempt's own record.
             return s.withFirstSpawnAttempt(l.spawnAttempt, l.intent, [](int) -> Journal::Result<Journal::Done> {
                 return Journal::Done{};
             });
         },
         "ok: temporaryWritten(spawn-attempt.json) published(spawn-attempt.json)"},
        {"prepared child, its temporary's checkpoint failing", "A", Kind::temporaryWritten, prepared,
         "unavailable: temporaryWritten(child-prepared.json)"},
        {"prepared child, its publication's checkpoint failing", "A", Kind::published, prepared,
         "unavailable: temporaryWritten(child-prepared.json) published(child-prepared.json)"},
        {"reading the records", "AP", Kind::temporaryWritten,
         [](const Steps& s, const SampleLaunch& l) -> Journal::Result<Journal::Done> {
             // The log is set to fail at temporaryWritten here, so ok with an empty list shows
             // that the read got to no such checkpoint.
             const auto records = s.readLaunchRecords(l.intent);
             if (!records)
                 return Unexpected{records.error()};
             // The held failure only marks a record that differs from the one laid out; its name
             // would then stand in the text in place of ok.
             return records->prepared == l.childPrepared ? Journal::Result<Journal::Done>{Journal::Done{}}
                                                          : Unexpected{Journal::Failure::held};
         },
         "ok: "},
    };
    for (const Case& c : cases) {
        JournalFixture fixture;
        // Laid out before the log exists, so the set-up leaves no entries in it.
        const auto live = test::layOutLiveLaunch(fixture, c.laidOut);
        const auto out = fixture.run([&] {
            test::CheckpointLog<Journal> log;
            log.failAt = c.failAt;
            const Journal journal = log.journal(fixture);
            // A statement of its own, so that the step has ended before the log is taken: the
            // operands of + may be evaluated in either order.
            const auto result = c.step(Steps(journal), live.launch);
            return outcomeName(result) + ": " + log.take();
        });
        ASSERT_TRUE(out.returned()) << c.what << ": " << out.output;
        EXPECT_EQ(out.output, c.expected) << c.what;
    }
}

} // namespace journal_steps_unit_test
} // namespace pelorin
