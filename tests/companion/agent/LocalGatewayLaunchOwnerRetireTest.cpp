#include "JournalFixture.h"
#include "JournalSamples.h"
#include "LaunchOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayLaunchOwnerRetire.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelorin {
namespace launch_owner_retire_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Retire = LocalGatewayLaunchOwnerRetire;
using test::JournalFixture;
using test::LaunchOwnerSiteDouble;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using test::runOnSite;

const Uuid retirementID = *Uuid::parse("9A8B7C6D-5E4F-4A3B-9C2D-1E0F9A8B7C6D");

// A retirement that cannot be this launch's, or whose caller is no longer trusted, asks the owner
// for nothing; one of a launch never recorded or archived here is held.
TEST(LocalGatewayLaunchOwnerRetire, RefusesBeforeAskingTheOwnerAnything)
{
    JournalFixture f;
    const auto outcome = runOnSite(f, [&](LaunchOwnerWorld&, LaunchOwnerSiteDouble& site) {
        // The journal's root as its first use leaves it, with no launch in it.
        if (auto prepared = site.journal().prepare(); !prepared)
            return std::string("prepare: ") + std::string(failureName(prepared.error()));
        Retire retire(site);
        const auto intent = test::sampleIntent(static_cast<std::uint32_t>(::getuid()));
        const Owner::RetirementRequest good{retirementID, intent.operationID, test::digestText(intent)};
        struct Case {
            const char* what;
            Owner::RetirementRequest request;
            bool trusted;
        };
        const Case cases[] = {
            {"no retirement id", {Uuid{}, good.originalOperationID, good.originalIntentDigest}, true},
            {"the retirement named as its launch", {good.originalOperationID, good.originalOperationID,
                                                    good.originalIntentDigest}, true},
            {"a short digest", {good.retirementID, good.originalOperationID, "abc"}, true},
            {"an untrusted caller", good, false},
            {"a launch never recorded", good, true},
        };
        std::ostringstream out;
        for (const auto& c : cases) {
            const bool trusted = c.trusted;
            out << c.what << ": "
                << outcomeOf(retire.retire(c.request, [trusted] { return trusted; },
                                           LocalGatewayPackageSelection::beginStep()))
                << "\n";
        }
        out << "asked: " << site.askedText() << "\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "no retirement id: changed\n"
                              "the retirement named as its launch: changed\n"
                              "a short digest: changed\n"
                              "an untrusted caller: untrusted\n"
                              "a launch never recorded: held\n"
                              "asked: nothing\n");
}

} // namespace launch_owner_retire_unit_test
} // namespace pelorin
