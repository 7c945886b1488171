/*
 * Asks the owner to write back a generation that the journal does not hold, and checks that
 * nothing changes. A marker file is placed in the state directory beforehand and looked for again
 * after the run. The write-back step is called directly through the Testing class, so no transfer
 * has to be carried that far first. The outcome joins the error with the number of steps written
 * since the journal was prepared.
 */
#include "TransferOwnerWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace transfer_owner_preserve_unit_test {

using test::TransferOwnerWorld;
using Owner = LocalGatewayColdTransferOwner;
using Testing = LocalGatewayColdTransferOwnerTesting;

const Uuid never = *Uuid::parse("2F4E6D8C-0B1A-4C3D-9E5F-7A6B8C9D0E1F");
const Uuid kept = *Uuid::parse("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// Writing back a generation the journal never stored is refused before the state directory is
// touched or a receipt is written.
TEST(LocalGatewayColdTransferOwnerPreserve, WritesBackNothingFromAGenerationNeverStored)
{
    TransferOwnerWorld world;
    test::makeFile(world.stateDirectory() + "/marker", 0600, "as it was");
    world.fixture.giveBack();
    const auto outcome = world.run([&](Owner& owner) {
        // The journal's tree is prepared first, so the refusal is about the generation and not
        // about a journal that has no tree yet.
        if (auto prepared = test::TransferJournal(world.fixture.state()).prepare(); !prepared)
            return "prepare " + std::string(failureName(prepared.error()));
        // The baseline is read after the preparation, so the difference reported below belongs to
        // the write-back alone.
        const auto before = world.steps.size();
        const auto intent = test::transferIntent(world.fixture.user(), true);
        const Owner::Identity identity{world.process(), {test::ownerPid, world.fixture.user(), test::ownerSession}};
        const auto written = Testing::writeBack(owner, never, kept, Owner::Step::retainedGenerationRestored, intent,
                                                identity);
        return (written ? std::string("ok") : errorText(written.error())) + " | written: "
            + std::to_string(world.steps.size() - before);
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "journal unsafeStorage | written: 0");
    // The marker must still be there with its old content, which shows that the directory was
    // neither emptied nor replaced before the refusal.
    EXPECT_NE(test::transferTree(world.stateDirectory()).find("marker=as it was"), std::string::npos);
}

} // namespace transfer_owner_preserve_unit_test
} // namespace pelorin
