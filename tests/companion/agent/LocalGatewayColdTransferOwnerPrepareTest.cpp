#include "TransferOwnerWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace transfer_owner_prepare_unit_test {

using test::TransferOwnerWorld;
using Owner = LocalGatewayColdTransferOwner;

const Uuid transfer = *Uuid::parse("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// A request that cannot be a transfer, or whose caller is no longer trusted, writes nothing and
// asks the fixed service nothing; a cancel of a transfer the journal never held is refused.
TEST(LocalGatewayColdTransferOwnerPrepare, RefusesBeforeWritingAnything)
{
    TransferOwnerWorld world;
    const auto outcome = world.run([&](Owner& owner) {
        const auto trusted = [] { return true; };
        const auto selection = test::currentSelection();
        const auto written = [&] { return "\nwritten: " + std::to_string(world.steps.size()); };
        std::string out;
        const auto untrusted = [] { return false; };
        out += "untrusted: " + test::resultText(owner.prepare(transfer, selection, std::nullopt, untrusted));
        out += "\nno id: " + test::resultText(owner.prepare(Owner::zero, selection, std::nullopt, trusted));
        out += "\nitself retained: " + test::resultText(owner.prepare(transfer, selection, transfer, trusted));
        out += written();
        out += "\ncancel unrecorded: " + test::resultText(owner.cancel(transfer, trusted));
        return out + written();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "untrusted: error untrusted\n"
                              "no id: error changed\n"
                              "itself retained: error changed\n"
                              "written: 0\n"
                              "cancel unrecorded: error held\n"
                              "written: 0");
    EXPECT_EQ(world.verbs(), std::vector<std::string>{});
}

} // namespace transfer_owner_prepare_unit_test
} // namespace pelorin
