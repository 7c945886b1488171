/*
 * Tries to end a transfer both before and after its last step is recorded. With that step missing,
 * archive must answer "held", while settle must succeed and leave the tree as it was. Once the
 * step is recorded, the same archive call goes through. The run closes by opening a generation
 * that was never staged, which must be refused.
 */
#include "JournalFixture.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace pelorin {
namespace transfer_journal_settlement_unit_test {

using test::JournalFixture;
using Journal = LocalGatewayColdTransferJournal;

const Uuid missingGeneration = *Uuid::parse("2F4E6D8C-0B1A-4C3D-9E5F-7A6B8C9D0E1F");

// The archive ends only an operation whose terminal step is durable, through the journal it is
// given; a settled operation settles again without a change; a generation never stored is refused.
TEST(LocalGatewayColdTransferJournalSettlement, EndsOnlyAFinishedOperationThroughTheJournalItIsGiven)
{
    JournalFixture f;
    const auto outcome = test::runOnCountingJournal(f, [&](const Journal& journal, int& steps) {
        const auto intent = test::transferIntent(static_cast<std::uint32_t>(::getuid()));
        auto all = test::stepsOf(intent);
        // Everything but the final step is recorded first, which makes the missing terminal step
        // the one thing between this operation and its archive.
        const auto last = all.back();
        all.pop_back();
        if (const std::string failed = test::admitAndRecord(journal, intent, all); !failed.empty())
            return failed;
        std::string out = "unfinished " + test::outcomeName(journal.archive(intent, true));
        const std::string root = test::transferPaths(f.home(), intent).root;
        // The tree is taken as text after the refused archive and right before settle, so a
        // difference in the next comparison can come only from settle.
        const std::string tree = test::transferTree(root);
        out += ", settled " + test::outcomeName(journal.settle(intent));
        out += test::transferTree(root) == tree ? " unchanged" : " changed";
        // The count starts before the last receipt, so "counted" covers the recording of that
        // receipt and the archive together.
        const int before = steps;
        if (const std::string failed = test::admitAndRecord(journal, intent, {last}); !failed.empty())
            return out + ", " + failed;
        out += ", finished " + test::outcomeName(journal.archive(intent, true));
        out += steps > before ? " counted" : " not counted";
        // The id is well formed and the journal is in working order, so the refusal comes from the
        // generation not being there.
        out += ", a generation never stored " + test::outcomeName(journal.openGeneration(missingGeneration));
        return out;
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "unfinished held, settled ok unchanged, finished ok counted, "
                              "a generation never stored unsafeStorage");
}

} // namespace transfer_journal_settlement_unit_test
} // namespace pelorin
