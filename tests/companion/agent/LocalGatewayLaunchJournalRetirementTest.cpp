#include "JournalFixture.h"
#include "JournalLiveLaunch.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournalRetirement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelorin {
namespace journal_retirement_unit_test {

using Journal = LocalGatewayLaunchJournal;
using Kind = Journal::Checkpoint::Kind;
using Retirement = LocalGatewayLaunchJournalRetirement;
using test::JournalFixture;
using test::outcomeName;

// Retiring writes through the journal it is given: the record, then the archive's three steps, each
// a checkpoint of that journal; one that fails ends the retirement there, and the same call again
// finishes from where it stopped (a finished archive is only flushed again).
TEST(LocalGatewayLaunchJournalRetirement, RetiresThroughTheJournalItIsGivenAndFinishesWhereItsCheckpointFailed)
{
    struct Case {
        const char* what;
        std::optional<Kind> failAt;  // on the first pass only
        const char* expected;  // "<record> | <archive> | <archive again>", each "outcome: checkpoints"
    };
    const Case cases[] = {
        {"nothing failing", std::nullopt,
         "ok: temporaryWritten(retirement.json) published(retirement.json) | "
         "ok: archiveRenamed(<id>) archiveSynchronized(<id>) activeRemoved(<id>) | ok: archiveSynchronized(<id>)"},
        {"the rename's checkpoint failing", Kind::archiveRenamed,
         "ok: temporaryWritten(retirement.json) published(retirement.json) | "
         "unavailable: archiveRenamed(<id>) | ok: archiveSynchronized(<id>) activeRemoved(<id>)"},
        {"the pointer's removal failing", Kind::activeRemoved,
         "ok: temporaryWritten(retirement.json) published(retirement.json) | "
         "unavailable: archiveRenamed(<id>) archiveSynchronized(<id>) activeRemoved(<id>) | "
         "ok: archiveSynchronized(<id>)"},
    };
    for (const Case& c : cases) {
        JournalFixture fixture;
        const auto live = test::layOutLiveLaunch(fixture, "APGRE");
        const auto& l = live.launch;
        const auto out = fixture.run([&] {
            test::CheckpointLog<Journal> log;
            log.failAt = c.failAt;
            const Journal journal = log.journal(fixture);
            const Retirement retirement(journal);
            std::string said = outcomeName(retirement.recordRetirement(l.retirement, l.intent)) + ": " + log.take();
            const auto read = retirement.readRetirement(l.intent);
            if (!read || *read != l.retirement)
                said += " (not read back)";
            said += " | " + outcomeName(retirement.archiveRetiredOriginal(l.retirement, l.intent)) + ": " + log.take();
            log.failAt.reset();
            said += " | " + outcomeName(retirement.archiveRetiredOriginal(l.retirement, l.intent)) + ": " + log.take();
            return said;
        });
        ASSERT_TRUE(out.returned()) << c.what << ": " << out.output;
        std::string expected = c.expected;
        const std::string id = l.intent.operationID.upperText();
        for (auto at = expected.find("<id>"); at != std::string::npos; at = expected.find("<id>"))
            expected.replace(at, 4, id);
        EXPECT_EQ(out.output, expected) << c.what;
    }
}

} // namespace journal_retirement_unit_test
} // namespace pelorin
