#include "TransferOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayColdTransferOwnerStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace transfer_owner_status_unit_test {

using test::TransferOwnerSiteDouble;
using test::TransferOwnerWorld;
using Status = LocalGatewayColdTransferOwnerStatus;

// The status reads the journal and the fixed service through the site's dependencies, asks the
// owner only for the agent's identity (whose refusal leaves the boot unknown), and shows a blocked
// reason it is handed.
TEST(LocalGatewayColdTransferOwnerStatus, ReadsThroughTheSiteAndShowsTheReasonItIsHanded)
{
    TransferOwnerWorld world;
    const auto outcome = world.fixture.run([&] {
        TransferOwnerSiteDouble site(world);
        Status status(site);
        return test::resultText(status.inspect(std::nullopt)) + "\n"
            + test::resultText(status.inspect(CompanionTransferBlockedReason::plistChanged)) + "\n" + site.askedText();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "none fixed=enabled loaded=true selection=current\n"
                              "blocked fixed=enabled loaded=true reason=plistChanged\n"
                              "identity; identity");
}

} // namespace transfer_owner_status_unit_test
} // namespace pelorin
