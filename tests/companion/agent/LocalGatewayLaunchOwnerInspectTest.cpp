#include "JournalFixture.h"
#include "LaunchOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayLaunchOwnerInspect.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelorin {
namespace launch_owner_inspect_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Inspect = LocalGatewayLaunchOwnerInspect;
using test::JournalFixture;
using test::LaunchOwnerSiteDouble;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using test::runOnSite;

// Without a launch, the status and the helper's word come from the site's dependencies alone, and
// nothing of the owner's child or copies is asked for or changed.
TEST(LocalGatewayLaunchOwnerInspect, WithoutALaunchTellsTheHelperThroughTheSiteAndChangesNothingOfTheOwner)
{
    JournalFixture f;
    const auto outcome = runOnSite(f, [&](LaunchOwnerWorld& world, LaunchOwnerSiteDouble& site) {
        Inspect inspect(site);
        const auto step = LocalGatewayPackageSelection::beginStep();
        std::ostringstream out;
        const auto status = inspect.inspect(step);
        out << outcomeOf(status);
        if (status)
            out << " " << wireName(status->phase) << " " << wireName(status->retirement);
        out << " | " << (world.log.empty() ? "" : world.log.front()) << " | " << site.askedText() << "\n";
        world.transferBlocks = true;
        out << outcomeOf(inspect.requireNativeLaunch()) << " " << outcomeOf(inspect.inspect(step)) << "\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    // Inspect reports a launch whatever a transfer does; only what would start one is held.
    EXPECT_EQ(outcome.output, "ok available unavailable | not wanted | nothing\nheld ok\n");
}

} // namespace launch_owner_inspect_unit_test
} // namespace pelorin
