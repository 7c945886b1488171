#include "JournalFixture.h"
#include "LaunchOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayLaunchOwnerResume.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelorin {
namespace launch_owner_resume_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Resume = LocalGatewayLaunchOwnerResume;
using test::JournalFixture;
using test::LaunchOwnerSiteDouble;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using test::runOnSite;

// What start and resume check first, in order: the caller, then a transfer in charge, then the
// package; and a package that changed between two reads of one step is a changed selection.
TEST(LocalGatewayLaunchOwnerResume, OpensWithTheCallerTheTransferAndThePackageAndSeesTheSelectionChange)
{
    JournalFixture f;
    const auto outcome = runOnSite(f, [&](LaunchOwnerWorld& world, LaunchOwnerSiteDouble& site) {
        Resume resume(site);
        const auto step = LocalGatewayPackageSelection::beginStep();
        int packageReads = 0;
        const auto package = site.deps.package;
        site.deps.package = [&](const LocalGatewayPackageSelection::Step& s) {
            ++packageReads;
            return package(s);
        };
        std::ostringstream out;
        world.transferBlocks = true;
        out << "untrusted: " << outcomeOf(resume.openingChecks([] { return false; }, step)) << " reads "
            << packageReads << "\n";
        out << "a transfer in charge: " << outcomeOf(resume.openingChecks([] { return true; }, step)) << " reads "
            << packageReads << "\n";
        world.transferBlocks = false;
        const auto opened = resume.openingChecks([] { return true; }, step);
        out << "opened: " << outcomeOf(opened) << " reads " << packageReads;
        if (opened)
            out << " " << opened->first.packageRelease << " " << (opened->second == world.selection());
        out << "\n";
        if (!opened)
            return out.str();
        out << "unchanged: " << outcomeOf(resume.selectionUnchanged(opened->second, step)) << "\n";
        world.package.packageDigest = std::string(64, 'f');
        out << "another package: " << outcomeOf(resume.selectionUnchanged(opened->second, step)) << "\n";
        out << "asked: " << site.askedText() << "\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "untrusted: untrusted reads 0\n"
                              "a transfer in charge: held reads 0\n"
                              "opened: ok reads 1 2026.12.1-desk_3 1\n"
                              "unchanged: ok\n"
                              "another package: changed\n"
                              "asked: nothing\n");
}

} // namespace launch_owner_resume_unit_test
} // namespace pelorin
