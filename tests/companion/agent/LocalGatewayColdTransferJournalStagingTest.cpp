/*
 * Stages the same generation twice through one journal and checks that only the first attempt
 * takes effect. The journal hands the fill callback an open folder, and the callback writes a
 * small manifest.json into it. The second attempt must answer "occupied", and the journal must
 * still list a single generation. The name used for a folder during staging is checked separately
 * at the end.
 */
#include "JournalFixture.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace pelorin {
namespace transfer_journal_staging_unit_test {

using test::JournalFixture;
using Journal = LocalGatewayColdTransferJournal;

const Uuid stagedID = *Uuid::parse("2F4E6D8C-0B1A-4C3D-9E5F-7A6B8C9D0E1F");

// The staging writes, flushes and reaches its checkpoint through the journal it is given, and a
// generation already in place is not staged again.
TEST(LocalGatewayColdTransferJournalStaging, WritesThroughTheJournalItIsGiven)
{
    JournalFixture f;
    const auto outcome = test::runOnCountingJournal(f, [&](const Journal& journal, int& steps) {
        const auto fill = [&](int folder) -> Journal::Result<Journal::Done> {
            // O_EXCL makes the callback fail if the folder already holds a manifest.json, so it
            // works only in a folder that has not been filled before.
            const UniqueFd fd(::openat(folder, "manifest.json", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            // The callback reports its own trouble as "unavailable", which cannot be confused with
            // the "occupied" expected from the second staging.
            if (!fd || !Journal::writeAll(fd.get(), "{}"))
                return Unexpected{Journal::Failure::unavailable};
            return Journal::Done{};
        };
        const auto first = journal.stageGeneration(stagedID, fill);
        // Copied before the second call, so that steps taken there cannot make the first one look
        // counted.
        const int counted = steps;
        const auto second = journal.stageGeneration(stagedID, fill);
        const auto generations = journal.generations();
        return test::outcomeName(first) + " " + (counted > 0 ? "counted" : "not counted") + ", again "
            + test::outcomeName(second) + ", generations "
            + (generations ? std::to_string(generations->size()) : test::outcomeName(generations));
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "ok counted, again occupied, generations 1");
    // The name is a dot, the id in upper case and a suffix, here
    // ".2F4E6D8C-0B1A-4C3D-9E5F-7A6B8C9D0E1F.staging".
    EXPECT_EQ(LocalGatewayColdTransferJournal::stagingName(stagedID), "." + stagedID.upperText() + ".staging");
}

} // namespace transfer_journal_staging_unit_test
} // namespace pelorin
