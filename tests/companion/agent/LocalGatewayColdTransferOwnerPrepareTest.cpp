#include "TransferOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayColdTransferOwnerPrepare.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace transfer_owner_prepare_unit_test {

using test::TransferOwnerSiteDouble;
using test::TransferOwnerWorld;
using Owner = LocalGatewayColdTransferOwner;
using Prepare = LocalGatewayColdTransferOwnerPrepare;

const Uuid transfer = *Uuid::parse("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// A request that cannot be a transfer, or whose caller is no longer trusted, asks the owner for
// nothing; a cancel of a transfer the journal never held is refused once resolved.
TEST(LocalGatewayColdTransferOwnerPrepare, RefusesBeforeAskingTheOwnerAnything)
{
    TransferOwnerWorld world;
    const auto outcome = world.fixture.run([&] {
        TransferOwnerSiteDouble site(world);
        Prepare prepare(site);
        const auto trusted = [] { return true; };
        const auto selection = test::currentSelection();
        std::string out;
        const auto untrusted = [] { return false; };
        out += "untrusted: " + test::resultText(prepare.prepare(transfer, selection, std::nullopt, untrusted));
        out += "\nno id: " + test::resultText(prepare.prepare(Owner::zero, selection, std::nullopt, trusted));
        out += "\nitself retained: " + test::resultText(prepare.prepare(transfer, selection, transfer, trusted));
        out += "\nasked: " + site.askedText();
        out += "\ncancel unrecorded: " + test::resultText(prepare.cancel(transfer, trusted));
        out += "\nasked: " + site.askedText();
        return out;
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "untrusted: error untrusted\n"
                              "no id: error changed\n"
                              "itself retained: error changed\n"
                              "asked: nothing\n"
                              "cancel unrecorded: error held\n"
                              "asked: resolve");
}

} // namespace transfer_owner_prepare_unit_test
} // namespace pelorin
