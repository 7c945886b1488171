#include "JournalFixture.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelorin {
namespace journal_admission_unit_test {

using Journal = LocalGatewayLaunchJournal;
using Kind = Journal::Checkpoint::Kind;
using Admission = LocalGatewayLaunchJournalAdmission;
using test::JournalFixture;
using test::outcomeName;

// Admission writes through the journal it is given: its checkpoints in the order of the records,
// a failing one ending the admission there, and the same intent again finishing what was left
// (the folder's checkpoint is reached again, as the folder is opened again).
TEST(LocalGatewayLaunchJournalAdmission, AdmitsThroughTheJournalItIsGivenAndFinishesWhereItsCheckpointFailed)
{
    struct Case {
        const char* what;
        std::optional<Kind> failAt;  // on the first admission only
        const char* expected;  // the first admission; the second, with nothing failing
    };
    const Case cases[] = {
        {"nothing failing", std::nullopt,
         "ok: temporaryWritten(active.json) published(active.json) operationDirectoryCreated "
         "temporaryWritten(intent.json) published(intent.json) | replayed: operationDirectoryCreated"},
        {"the folder's checkpoint failing", Kind::operationDirectoryCreated,
         "unavailable: temporaryWritten(active.json) published(active.json) operationDirectoryCreated | replayed: "
         "operationDirectoryCreated temporaryWritten(intent.json) published(intent.json)"},
    };
    for (const Case& c : cases) {
        JournalFixture fixture;
        const auto out = fixture.run([&] {
            const auto intent = test::sampleIntent(fixture.user());
            if (!Journal(fixture.state()).prepare())
                return std::string("not prepared");
            test::CheckpointLog<Journal> log;
            log.failAt = c.failAt;
            const Journal journal = log.journal(fixture);
            const Admission admission(journal);
            const auto first = admission.admit(intent);
            std::string said = outcomeName(first) + ": " + log.take();
            log.failAt.reset();
            const auto again = admission.admit(intent);
            said += " | " + (again ? std::string(again->replayed ? "replayed" : "admitted") : outcomeName(again)) + ": "
                + log.take();
            const auto current = admission.currentIntent();
            if (!current || !*current || **current != intent)
                said += " (not the current intent)";
            return said;
        });
        ASSERT_TRUE(out.returned()) << c.what << ": " << out.output;
        EXPECT_EQ(out.output, c.expected) << c.what;
    }
}

} // namespace journal_admission_unit_test
} // namespace pelorin
