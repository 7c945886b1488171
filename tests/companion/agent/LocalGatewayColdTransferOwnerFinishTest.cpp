/*
 * Calls finish on the same transfer at four points in the journal's life and checks the reason
 * given each time. Between the calls, the transfer is prepared and cancelled, and then a second
 * one is prepared and cancelled after it. The order matters, because each answer depends on what
 * the earlier calls left in the journal. The step counter is compared around each finish, so a
 * write would show in the text.
 */
#include "TransferOwnerWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace transfer_owner_finish_unit_test {

using test::TransferOwnerWorld;
using Owner = LocalGatewayColdTransferOwner;

const Uuid transfer = *Uuid::parse("7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const Uuid other = *Uuid::parse("3C4D5E6F-7A8B-4C9D-8E0F-1A2B3C4D5E6F");

// What the journal says of the transfer decides a finish that has nothing live to finish, before
// anything is written: never recorded, another transfer live, or archived and since superseded.
TEST(LocalGatewayColdTransferOwnerFinish, AnswersFromTheJournalBeforeWritingAnything)
{
    TransferOwnerWorld world;
    const auto outcome = world.run([&](Owner& owner) {
        const auto trusted = [] { return true; };
        const auto selection = test::currentSelection();
        std::string out;
        // Adds one line for each call, such as "unrecorded: error held", and puts " WROTE" after
        // it if the step count moved.
        const auto finishing = [&](const char* name, const Owner::StillAuthorized& authorized) {
            const auto before = world.steps.size();
            out += std::string(out.empty() ? "" : "\n") + name + ": "
                + test::resultText(owner.finish(transfer, std::nullopt, authorized));
            out += world.steps.size() == before ? "" : " WROTE";
        };
        // The calls in between are only preparation, so they add text when they fail and nothing
        // when they succeed; a failure then breaks the final comparison and names the call.
        const auto must = [&](const char* name, const Owner::Result<Owner::Status>& result) {
            if (!result)
                out += std::string("\n") + name + " failed: " + errorText(result.error());
        };
        // The journal is as empty here as for the next call, yet the answer is "untrusted" and not
        // "held", so authorization is decided first.
        finishing("untrusted", [] { return false; });
        finishing("unrecorded", trusted);
        must("prepare", owner.prepare(transfer, selection, std::nullopt, trusted));
        // The first transfer is ended before the other is prepared, which leaves the other as the
        // live one when finish is asked about the first.
        must("cancel", owner.cancel(transfer, trusted));
        must("prepare another", owner.prepare(other, selection, std::nullopt, trusted));
        finishing("elsewhere", trusted);
        must("cancel another", owner.cancel(other, trusted));
        // With nothing live any more and the other transfer ended later, the answer for the first
        // turns from "held" to "changed".
        finishing("superseded", trusted);
        return out;
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "untrusted: error untrusted\n"
                              "unrecorded: error held\n"
                              "elsewhere: error held\n"
                              "superseded: error changed");
}

} // namespace transfer_owner_finish_unit_test
} // namespace pelorin
