/*
 * Sends retirement requests that must be refused to an owner whose journal is prepared but holds
 * no launch. One well-formed request is built from a sample intent; three cases spoil a part of
 * it, one withdraws the caller's trust, and the last sends it as it is. The custody and the clock
 * are looked at once, after the last case, so a custody change left by an earlier one would show
 * there too.
 */
#include "JournalFixture.h"
#include "JournalSamples.h"
#include "LaunchOwnerTesting.h"
#include "LaunchOwnerWorld.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelorin {
namespace launch_owner_retire_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Custody = LocalGatewayLaunchCustody;
using Testing = LocalGatewayLaunchOwnerTesting;
using test::JournalFixture;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using test::runOnOwner;

const Uuid retirementID = *Uuid::parse("9A8B7C6D-5E4F-4A3B-9C2D-1E0F9A8B7C6D");

// A retirement that cannot be this launch's, or whose caller is no longer trusted, changes nothing
// the custody holds and never gives up the turn; one of a launch never recorded or archived here is
// held.
TEST(LocalGatewayLaunchOwnerRetire, RefusesBeforeTouchingTheCustody)
{
    JournalFixture f;
    const auto outcome = runOnOwner(f, [&](LaunchOwnerWorld& world, Owner& owner, Custody& custody) {
        // The journal's root as its first use leaves it, with no launch in it.
        if (auto prepared = LocalGatewayLaunchJournal(world.state).prepare(); !prepared)
            return std::string("prepare: ") + std::string(failureName(prepared.error()));
        // The intent is only built and never admitted, so the journal has no record of its
        // operation. That is why the well-formed request from a trusted caller ends in held.
        const auto intent = test::sampleIntent(static_cast<std::uint32_t>(::getuid()));
        // The ID and the digest come from the same intent and so agree, which leaves each spoiled
        // case with a single reason to be refused.
        const Owner::RetirementRequest good{retirementID, intent.operationID, test::digestText(intent)};
        struct Case {
            const char* what;
            Owner::RetirementRequest request;
            bool trusted;
        };
        // The three malformed requests come from a trusted caller and give changed. The last two
        // rows send the same request, so only the flag decides between untrusted and held.
        const Case cases[] = {
            {"no retirement id", {Uuid{}, good.originalOperationID, good.originalIntentDigest}, true},
            {"the retirement named as its launch", {good.originalOperationID, good.originalOperationID,
                                                    good.originalIntentDigest}, true},
            {"a short digest", {good.retirementID, good.originalOperationID, "abc"}, true},
            {"an untrusted caller", good, false},
            {"a launch never recorded", good, true},
        };
        const std::uint64_t before = world.now;
        std::ostringstream out;
        for (const auto& c : cases) {
            // A lambda cannot capture the member c.trusted by its name, so the value is copied to
            // a local first.
            const bool trusted = c.trusted;
            out << c.what << ": "
                << outcomeOf(Testing::retire(owner, custody, c.request, [trusted] { return trusted; },
                                             LocalGatewayPackageSelection::beginStep()))
                << "\n";
        }
        // The starting time was taken before the first case, so 0 ms covers all five together; the
        // division drops anything under a millisecond.
        out << "custody: " << test::custodyText(custody, intent.operationID) << ", slept "
            << (world.now - before) / 1'000'000 << " ms\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "no retirement id: changed\n"
                              "the retirement named as its launch: changed\n"
                              "a short digest: changed\n"
                              "an untrusted caller: untrusted\n"
                              "a launch never recorded: held\n"
                              "custody: nothing, slept 0 ms\n");
}

} // namespace launch_owner_retire_unit_test
} // namespace pelorin
