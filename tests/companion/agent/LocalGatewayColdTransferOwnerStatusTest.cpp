#include "TransferOwnerWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace transfer_owner_status_unit_test {

using test::TransferOwnerWorld;

// The status reads the journal and the fixed service, writes nothing, and shows a blocked reason
// it is handed.
TEST(LocalGatewayColdTransferOwnerStatus, ReadsWithoutWritingAndShowsTheReasonItIsHanded)
{
    TransferOwnerWorld world;
    const auto outcome = world.run([&](LocalGatewayColdTransferOwner& owner) {
        std::string out = test::resultText(owner.inspect(std::nullopt)) + "\n"
            + test::resultText(owner.inspect(CompanionTransferBlockedReason::plistChanged)) + "\n";
        return out + std::to_string(world.steps.size()) + " written";
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "none fixed=enabled loaded=true selection=current\n"
                              "blocked fixed=enabled loaded=true reason=plistChanged\n"
                              "0 written");
    EXPECT_EQ(world.verbs(), (std::vector<std::string>{"is-enabled", "show", "is-enabled", "show"}));
}

} // namespace transfer_owner_status_unit_test
} // namespace pelorin
