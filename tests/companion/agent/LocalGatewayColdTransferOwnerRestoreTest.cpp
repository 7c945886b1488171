#include "TransferOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayColdTransferOwnerRestore.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace transfer_owner_restore_unit_test {

using test::TransferOwnerSiteDouble;
using test::TransferOwnerWorld;
using Owner = LocalGatewayColdTransferOwner;
using Restore = LocalGatewayColdTransferOwnerRestore;

const Uuid transfer = *Uuid::parse("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const Uuid restore = *Uuid::parse("8B2C3D4E-5F6A-4B7C-9D8E-0F1A2B3C4D5E");

// A restore that cannot be one, or whose caller is no longer trusted, asks the owner for nothing;
// the agent's identity is the first thing a well-formed one asks for.
TEST(LocalGatewayColdTransferOwnerRestore, RefusesBeforeAskingTheOwnerAnything)
{
    TransferOwnerWorld world;
    const auto outcome = world.fixture.run([&] {
        TransferOwnerSiteDouble site(world);
        Restore restoring(site);
        const auto trusted = [] { return true; };
        const auto untrusted = [] { return false; };
        std::string out = "untrusted: " + test::resultText(restoring.requestRestore(transfer, restore, untrusted));
        out += "\nno id: " + test::resultText(restoring.requestRestore(transfer, Owner::zero, trusted));
        out += "\nthe transfer's own id: " + test::resultText(restoring.requestRestore(transfer, transfer, trusted));
        out += "\nasked: " + site.askedText();
        out += "\nwell formed: " + test::resultText(restoring.requestRestore(transfer, restore, trusted));
        return out + "\nasked: " + site.askedText();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "untrusted: error untrusted\n"
                              "no id: error changed\n"
                              "the transfer's own id: error changed\n"
                              "asked: nothing\n"
                              "well formed: error untrusted\n"
                              "asked: identity");
}

} // namespace transfer_owner_restore_unit_test
} // namespace pelorin
