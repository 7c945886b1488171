#include "TransferOwnerWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace transfer_owner_restore_unit_test {

using test::TransferOwnerWorld;
using Owner = LocalGatewayColdTransferOwner;

const Uuid transfer = *Uuid::parse("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const Uuid restore = *Uuid::parse("8B2C3D4E-5F6A-4B7C-9D8E-0F1A2B3C4D5E");

// A restore that cannot be one, or whose caller is no longer trusted, writes nothing; the agent's
// identity is the first thing a well-formed one needs, so an agent that cannot read its own boot
// refuses it as untrusted, still writing nothing.
TEST(LocalGatewayColdTransferOwnerRestore, RefusesBeforeWritingAnything)
{
    TransferOwnerWorld world;
    world.bootReadable = false;
    const auto outcome = world.run([&](Owner& owner) {
        const auto trusted = [] { return true; };
        const auto untrusted = [] { return false; };
        std::string out = "untrusted: " + test::resultText(owner.requestRestore(transfer, restore, untrusted));
        out += "\nno id: " + test::resultText(owner.requestRestore(transfer, Owner::zero, trusted));
        out += "\nthe transfer's own id: " + test::resultText(owner.requestRestore(transfer, transfer, trusted));
        out += "\nwell formed: " + test::resultText(owner.requestRestore(transfer, restore, trusted));
        return out + "\nwritten: " + std::to_string(world.steps.size());
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "untrusted: error untrusted\n"
                              "no id: error changed\n"
                              "the transfer's own id: error changed\n"
                              "well formed: error untrusted\n"
                              "written: 0");
    EXPECT_EQ(world.verbs(), std::vector<std::string>{});
}

} // namespace transfer_owner_restore_unit_test
} // namespace pelorin
