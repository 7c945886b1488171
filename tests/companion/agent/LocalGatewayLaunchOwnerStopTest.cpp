/*
 * Runs refused and empty stops against one owner and compares everything they did as a single
 * text. The work happens inside runOnOwner, which supplies the world, the owner and the custody;
 * the test body checks only the returned output. Since the custody and the clock are printed after
 * the last call, a side effect of any of the stops shows there.
 */
#include "JournalFixture.h"
#include "JournalSamples.h"
#include "LaunchOwnerTesting.h"
#include "LaunchOwnerWorld.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelorin {
namespace launch_owner_stop_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Journal = LocalGatewayLaunchJournal;
using Custody = LocalGatewayLaunchCustody;
using Testing = LocalGatewayLaunchOwnerTesting;
using test::JournalFixture;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using test::runOnOwner;

const Uuid stopID = *Uuid::parse("5709C0DE-0000-4000-8000-000000000001");

// A stop that cannot be this launch's, or whose caller is no longer trusted, changes nothing the
// custody holds and never gives up the turn; one of a launch never recorded here is held; leaving
// with no launch does nothing.
TEST(LocalGatewayLaunchOwnerStop, RefusesBeforeTouchingTheCustodyAndLeavesWithoutALaunchAtOnce)
{
    JournalFixture f;
    // Failures inside are returned as text too, so they appear as a mismatch in the comparison
    // below.
    const auto outcome = runOnOwner(f, [&](LaunchOwnerWorld& world, Owner& owner, Custody& custody) {
        // The journal's root as its first use leaves it, with no launch in it.
        if (auto prepared = Journal(world.state).prepare(); !prepared)
            return std::string("prepare: ") + std::string(failureName(prepared.error()));
        const auto intent = test::sampleIntent(static_cast<std::uint32_t>(::getuid()));
        // The digest is taken from the same intent the operation id comes from. The first three
        // rows each spoil one part of this request; the last two send it whole.
        const Owner::StopRequest good{stopID, intent.operationID, test::digestText(intent)};
        struct Case {
            const char* what;
            Owner::StopRequest request;
            bool trusted;
        };
        const Case cases[] = {
            {"no stop id", {Uuid{}, good.originalOperationID, good.originalIntentDigest}, true},
            {"the stop named as its launch", {good.originalOperationID, good.originalOperationID,
                                              good.originalIntentDigest}, true},
            {"a short digest", {good.stopID, good.originalOperationID, "abc"}, true},
            {"an untrusted caller", good, false},
            {"a launch never recorded", good, true},
        };
        // One step is shared by all the stops in the table.
        const auto step = LocalGatewayPackageSelection::beginStep();
        const std::uint64_t before = world.now;
        std::ostringstream out;
        for (const auto& c : cases) {
            // The answer is fixed for the row, so the caller is equally trusted however often the
            // stop asks.
            const bool trusted = c.trusted;
            out << c.what << ": "
                << outcomeOf(Testing::stop(owner, custody, c.request, [trusted] { return trusted; }, step)) << "\n";
        }
        out << "leaving: " << outcomeOf(Testing::stopForLeaving(owner, custody)) << "\n";
        // The clock's difference is divided down to whole milliseconds. It is read once after all
        // six calls, so the zero covers them together.
        out << "custody: " << test::custodyText(custody, intent.operationID) << ", slept "
            << (world.now - before) / 1'000'000 << " ms\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    // Malformed requests give "changed", lost trust gives "untrusted", and a well-formed stop of
    // an unknown launch gives "held". The order of the lines is the order of the calls.
    EXPECT_EQ(outcome.output, "no stop id: changed\n"
                              "the stop named as its launch: changed\n"
                              "a short digest: changed\n"
                              "an untrusted caller: untrusted\n"
                              "a launch never recorded: held\n"
                              "leaving: ok\n"
                              "custody: nothing, slept 0 ms\n");
}

} // namespace launch_owner_stop_unit_test
} // namespace pelorin
