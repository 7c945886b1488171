/*
 * Checks when a start may go on with a recorded launch, and when it must stop before doing
 * anything. The first test asks interruptedBeforeSpawn directly, with an inspection and a request
 * that match except for one change per case. The second sends two requests through start itself
 * with a trusted caller, and looks at the custody and the spawned processes after both.
 */
#include "JournalFixture.h"
#include "JournalSamples.h"
#include "LaunchOwnerTesting.h"
#include "LaunchOwnerWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace pelorin {
namespace launch_owner_start_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Journal = LocalGatewayLaunchJournal;
using Custody = LocalGatewayLaunchCustody;
using Testing = LocalGatewayLaunchOwnerTesting;
using test::JournalFixture;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using test::runOnOwner;

const Uuid anotherOperation = *Uuid::parse("0D0D0D0D-0000-4000-8000-000000000001");

// Gives the selection an intent was admitted for. The values are matched to the members of
// Owner::Selection by position, so their order must follow that type; two of the same type could
// be swapped without a compile error. An intent without a config selection digest gives an empty
// one.
Owner::Selection selectionOf(const Journal::Intent& intent)
{
    return {intent.hostID,        intent.configRevision,        intent.packageRelease,
            intent.packageDigest, intent.launchSelectionDigest, intent.configSelectionDigest.value_or("")};
}

// Only this request's own launch, admitted for the selection shown and never spawned, rotated or
// retired, is carried on by a start; anything else recorded is resume's.
TEST(LocalGatewayLaunchOwnerStart, CarriesOnOnlyItsOwnLaunchCutOffBeforeTheSpawnAttempt)
{
    const auto launch = test::sampleLaunch(static_cast<std::uint32_t>(::getuid()));
    struct Case {
        const char* what;
        std::function<void(Journal::OriginalInspection&, Owner::Request&)> change;
        bool carriedOn;
    };
    // Only the untouched pair is carried on. The other rows change one thing each, so a false
    // answer can be put down to that change.
    const Case cases[] = {
        {"its own, cut off", [](auto&, auto&) {}, true},
        {"another operation", [](auto&, Owner::Request& r) { r.operationID = anotherOperation; }, false},
        {"its spawn attempt recorded", [&](Journal::OriginalInspection& o, auto&) {
             o.records.attempt = launch.spawnAttempt; }, false},
        {"a rotation", [&](Journal::OriginalInspection& o, auto&) {
             // The second part of the rotation is left empty: one that has only started is already
             // enough to refuse.
             o.rotations.push_back({launch.rotationStarted, std::nullopt}); }, false},
        {"a retirement", [&](Journal::OriginalInspection& o, auto&) { o.retirement = launch.retirement; }, false},
        {"another selection shown", [](auto&, Owner::Request& r) { r.expected.revision = "another"; }, false},
    };
    for (const auto& c : cases) {
        // Both the inspection and the request are built anew for each row, so a change made by one
        // case does not reach the next.
        Journal::OriginalInspection original;
        original.intent = launch.intent;
        Owner::Request request{launch.intent.operationID, selectionOf(launch.intent)};
        c.change(original, request);
        // The third argument is the request's own selection, so the row with another revision
        // changes both alike and the mismatch is with the recorded intent.
        EXPECT_EQ(Owner::interruptedBeforeSpawn(original, request, request.expected), c.carriedOn) << c.what;
    }
}

// A start for another selection than the one a client was shown, or with no operation, writes
// nothing, spawns nothing and changes nothing the custody holds.
TEST(LocalGatewayLaunchOwnerStart, RefusesAnotherSelectionOrNoOperationBeforeTouchingTheCustody)
{
    JournalFixture f;
    const auto outcome = runOnOwner(f, [&](LaunchOwnerWorld& world, Owner& owner, Custody& custody) {
        const auto trusted = [] { return true; };
        const auto step = LocalGatewayPackageSelection::beginStep();
        // Takes the world's current selection and changes only its revision, so a single differing
        // member is enough for changed.
        Owner::Request stale{*Uuid::parse("6F1C2A4E-93B5-4D8A-A1E2-0B7C3D5E9F10"), world.selection()};
        stale.expected.revision = std::string(64, 'd');
        // The selection is the current one here, so the missing operation is the only reason left
        // to refuse.
        const Owner::Request unnamed{Uuid{}, world.selection()};
        std::ostringstream out;
        out << "another selection: " << outcomeOf(Testing::start(owner, custody, stale, trusted, step)) << "\n";
        out << "no operation: " << outcomeOf(Testing::start(owner, custody, unnamed, trusted, step)) << "\n";
        // The custody is asked about the stale request's operation, the only one of the two with
        // an ID. The spawn count is read after both calls and so covers them together.
        out << "custody: " << test::custodyText(custody, stale.operationID) << ", spawned " << world.spawned().size()
            << "\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "another selection: changed\nno operation: changed\ncustody: nothing, spawned 0\n");
}

} // namespace launch_owner_start_unit_test
} // namespace pelorin
