#include "JournalFixture.h"
#include "LaunchOwnerTesting.h"
#include "LaunchOwnerWorld.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelorin {
namespace launch_owner_inspect_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Custody = LocalGatewayLaunchCustody;
using Testing = LocalGatewayLaunchOwnerTesting;
using test::JournalFixture;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using test::runOnOwner;

// Without a launch, the status and the helper's word come from the owner's dependencies alone, and
// nothing the custody holds is changed.
TEST(LocalGatewayLaunchOwnerInspect, WithoutALaunchTellsTheHelperAndChangesNothingOfTheCustody)
{
    JournalFixture f;
    const auto outcome = runOnOwner(f, [&](LaunchOwnerWorld& world, Owner& owner, Custody& custody) {
        const auto step = LocalGatewayPackageSelection::beginStep();
        std::ostringstream out;
        const auto status = Testing::inspect(owner, custody, step);
        out << outcomeOf(status);
        if (status)
            out << " " << wireName(status->phase) << " " << wireName(status->retirement);
        out << " | " << (world.log.empty() ? "" : world.log.front()) << " | "
            << test::custodyText(custody, Uuid{}) << (Testing::turnFree(owner) ? "" : ", the turn held") << "\n";
        world.transferBlocks = true;
        out << outcomeOf(Testing::requireNativeLaunch(owner)) << " " << outcomeOf(Testing::inspect(owner, custody, step))
            << "\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    // Inspect reports a launch whatever a transfer does; only what would start one is held.
    EXPECT_EQ(outcome.output, "ok available unavailable | not wanted | nothing\nheld ok\n");
}

} // namespace launch_owner_inspect_unit_test
} // namespace pelorin
