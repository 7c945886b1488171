#include "JournalFixture.h"
#include "JournalLiveLaunch.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournalInspection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelorin {
namespace journal_inspection_unit_test {

using Journal = LocalGatewayLaunchJournal;
using Inspection = LocalGatewayLaunchJournalInspection;
using test::JournalFixture;

// The inspection reads through the journal it is given and never calls that journal's hooks: no
// checkpoint and no flush, whatever the journal holds.
TEST(LocalGatewayLaunchJournalInspection, ClassifiesEachJournalWithoutCallingTheJournalsHooks)
{
    struct Case {
        const char* what;
        const char* laidOut;  // the step records of a live launch, or nullptr for none
        std::function<void(const JournalFixture&, const test::LiveLaunch&)> before;  // in the child
        const char* expected;
    };
    const auto nothing = [](const JournalFixture&, const test::LiveLaunch&) {};
    const Case cases[] = {
        {"no journal", nullptr, nothing, "missing, 0 hook calls"},
        {"a prepared journal", nullptr,
         [](const JournalFixture& f, const test::LiveLaunch&) { (void)Journal(f.state()).prepare(); },
         "pristine, 0 hook calls"},
        {"a live launch", "APG", nothing, "original, 0 hook calls"},
        {"an archived launch whose pointer is still there", "APGREX",
         [](const JournalFixture& f, const test::LiveLaunch& live) {
             test::CheckpointLog<Journal> log;
             // Stopped once the archive is durable, before the pointer goes.
             log.failAt = Journal::Checkpoint::Kind::archiveSynchronized;
             (void)log.journal(f).archiveRetiredOriginal(live.launch.retirement, live.launch.intent);
         },
         "retiring, 0 hook calls"},
    };
    for (const Case& c : cases) {
        JournalFixture fixture;
        const auto live = c.laidOut ? test::layOutLiveLaunch(fixture, c.laidOut) : test::LiveLaunch{};
        const auto out = fixture.run([&] {
            c.before(fixture, live);
            int calls = 0;
            const Journal journal = fixture.counting(calls);
            const auto found = Inspection(journal).inspect();
            if (!found)
                return test::outcomeName(found);
            return std::string(rawValue(found->kind())) + ", " + std::to_string(calls) + " hook calls";
        });
        ASSERT_TRUE(out.returned()) << c.what << ": " << out.output;
        EXPECT_EQ(out.output, c.expected) << c.what;
    }
}

} // namespace journal_inspection_unit_test
} // namespace pelorin
