#include "TransferOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayColdTransferOwnerPreserve.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace transfer_owner_preserve_unit_test {

using test::TransferOwnerSiteDouble;
using test::TransferOwnerWorld;
using Owner = LocalGatewayColdTransferOwner;
using Preserve = LocalGatewayColdTransferOwnerPreserve;

const Uuid never = *Uuid::parse("2F4E6D8C-0B1A-4C3D-9E5F-7A6B8C9D0E1F");
const Uuid kept = *Uuid::parse("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// Writing back a generation the journal never stored is refused before the state directory is
// touched or a receipt is asked for.
TEST(LocalGatewayColdTransferOwnerPreserve, WritesBackNothingFromAGenerationNeverStored)
{
    TransferOwnerWorld world;
    test::makeFile(world.stateDirectory() + "/marker", 0600, "as it was");
    world.fixture.giveBack();
    const auto outcome = world.fixture.run([&] {
        TransferOwnerSiteDouble site(world);
        if (auto prepared = site.journal().prepare(); !prepared)
            return "prepare " + std::string(failureName(prepared.error()));
        const auto intent = test::transferIntent(world.fixture.user(), true);
        const Owner::Identity identity{world.process(), {test::ownerPid, world.fixture.user(), test::ownerSession}};
        const auto written = Preserve(site).writeBack(never, kept, Owner::Step::retainedGenerationRestored, intent,
                                                      identity, [] { return true; });
        return (written ? std::string("ok") : errorText(written.error())) + " | asked: " + site.askedText();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "journal unsafeStorage | asked: nothing");
    EXPECT_NE(test::transferTree(world.stateDirectory()).find("marker=as it was"), std::string::npos);
}

} // namespace transfer_owner_preserve_unit_test
} // namespace pelorin
