#include "TransferOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayColdTransferOwnerFinish.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace transfer_owner_finish_unit_test {

using test::TransferOwnerSiteDouble;
using test::TransferOwnerWorld;
using Owner = LocalGatewayColdTransferOwner;
using Finish = LocalGatewayColdTransferOwnerFinish;
using Kind = Owner::Resolution::Kind;

const Uuid transfer = *Uuid::parse("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// What the journal says of the transfer, as the site resolves it, decides a finish that has
// nothing live to finish, before anything is recorded.
TEST(LocalGatewayColdTransferOwnerFinish, AnswersFromTheResolutionBeforeRecordingAnything)
{
    TransferOwnerWorld world;
    const auto outcome = world.fixture.run([&] {
        TransferOwnerSiteDouble site(world);
        Finish finish(site);
        const auto untrusted = [] { return false; };
        std::string out = "untrusted: " + test::resultText(finish.finish(transfer, std::nullopt, untrusted));
        for (const auto& [name, kind] : {std::pair{"unrecorded", Kind::unrecorded},
                                         std::pair{"elsewhere", Kind::elsewhere},
                                         std::pair{"superseded", Kind::superseded}}) {
            site.resolution = Owner::Resolution::of(kind);
            out += std::string("\n") + name + ": "
                + test::resultText(finish.finish(transfer, std::nullopt, [] { return true; }));
        }
        return out + "\nasked: " + site.askedText();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "untrusted: error untrusted\n"
                              "unrecorded: error held\n"
                              "elsewhere: error held\n"
                              "superseded: error changed\n"
                              "asked: resolve; resolve; resolve");
}

} // namespace transfer_owner_finish_unit_test
} // namespace pelorin
