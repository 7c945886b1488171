/*
 * Takes the owner's opening checks through two refusals and a success, and counts the package
 * reads to show how far each got. The selection returned by the success is then checked again
 * before and after the world's package changes. The calls share one owner, world and step, so
 * their order matters: each part starts from the state the one before it left.
 */
#include "JournalFixture.h"
#include "LaunchOwnerTesting.h"
#include "LaunchOwnerWorld.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelorin {
namespace launch_owner_resume_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Custody = LocalGatewayLaunchCustody;
using Testing = LocalGatewayLaunchOwnerTesting;
using test::JournalFixture;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using test::runOnOwner;

// What start and resume check first, in order: the caller, then a transfer in charge, then the
// package; and a package that changed between two reads of one step is a changed selection.
TEST(LocalGatewayLaunchOwnerResume, OpensWithTheCallerTheTransferAndThePackageAndSeesTheSelectionChange)
{
    JournalFixture f;
    int packageReads = 0;
    const auto counted = [&](LaunchOwnerWorld&, Owner::Dependencies& dependencies) {
        // The wrapper keeps its own copy of the function it replaces. Reaching it through
        // dependencies.package instead would call the wrapper again without end.
        dependencies.package = [&, package = dependencies.package](const LocalGatewayPackageSelection::Step& s) {
            ++packageReads;
            return package(s);
        };
    };
    const auto outcome = runOnOwner(f, [&](LaunchOwnerWorld& world, Owner& owner, Custody& custody) {
        const auto step = LocalGatewayPackageSelection::beginStep();
        const std::uint64_t before = world.now;
        std::ostringstream out;
        // Set before the first call, so the untrusted caller and the transfer are both there to
        // refuse; the answer untrusted shows that the caller comes first.
        world.transferBlocks = true;
        // The operands of << are evaluated from left to right, so the count printed after the
        // outcome already includes the reads of that call.
        out << "untrusted: " << outcomeOf(Testing::openingChecks(owner, [] { return false; }, step)) << " reads "
            << packageReads << "\n";
        out << "a transfer in charge: " << outcomeOf(Testing::openingChecks(owner, [] { return true; }, step))
            << " reads " << packageReads << "\n";
        world.transferBlocks = false;
        const auto opened = Testing::openingChecks(owner, [] { return true; }, step);
        out << "opened: " << outcomeOf(opened) << " reads " << packageReads;
        if (opened)
            out << " " << opened->first.packageRelease << " " << (opened->second == world.selection());
        out << "\n";
        // Only a successful opening holds a selection to compare, so a failed one ends here with
        // the text so far.
        if (!opened)
            return out.str();
        out << "unchanged: " << outcomeOf(Testing::selectionUnchanged(owner, opened->second, step)) << "\n";
        // The earlier selection is kept in opened while the world's package gets another digest,
        // so the next comparison in the same step answers changed.
        world.package.packageDigest = std::string(64, 'f');
        out << "another package: " << outcomeOf(Testing::selectionUnchanged(owner, opened->second, step)) << "\n";
        // The clock counts nanoseconds: dividing by 1'000'000 gives milliseconds, and a wait of
        // less than one would also print as 0.
        out << "custody: " << test::custodyText(custody, Uuid{}) << ", slept " << (world.now - before) / 1'000'000
            << " ms\n";
        return out.str();
    }, counted);
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "untrusted: untrusted reads 0\n"
                              "a transfer in charge: held reads 0\n"
                              "opened: ok reads 1 2026.12.1-desk_3 1\n"
                              "unchanged: ok\n"
                              "another package: changed\n"
                              "custody: nothing, slept 0 ms\n");
}

} // namespace launch_owner_resume_unit_test
} // namespace pelorin
