#include "JournalFixture.h"
#include "JournalSamples.h"
#include "LaunchOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayLaunchOwnerStop.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelorin {
namespace launch_owner_stop_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Stop = LocalGatewayLaunchOwnerStop;
using test::JournalFixture;
using test::LaunchOwnerSiteDouble;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using test::runOnSite;

const Uuid stopID = *Uuid::parse("5709C0DE-0000-4000-8000-000000000001");

// A stop that cannot be this launch's, or whose caller is no longer trusted, asks the owner for
// nothing; one of a launch never recorded here is held; leaving with no launch does nothing.
TEST(LocalGatewayLaunchOwnerStop, RefusesBeforeAskingTheOwnerAnythingAndLeavesWithoutALaunchAtOnce)
{
    JournalFixture f;
    const auto outcome = runOnSite(f, [&](LaunchOwnerWorld&, LaunchOwnerSiteDouble& site) {
        // The journal's root as its first use leaves it, with no launch in it.
        if (auto prepared = site.journal().prepare(); !prepared)
            return std::string("prepare: ") + std::string(failureName(prepared.error()));
        Stop stop(site);
        const auto intent = test::sampleIntent(static_cast<std::uint32_t>(::getuid()));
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
        const auto step = LocalGatewayPackageSelection::beginStep();
        std::ostringstream out;
        for (const auto& c : cases) {
            const bool trusted = c.trusted;
            out << c.what << ": " << outcomeOf(stop.stop(c.request, [trusted] { return trusted; }, step)) << "\n";
        }
        out << "leaving: " << outcomeOf(stop.stopForLeaving()) << "\n";
        out << "asked: " << site.askedText() << "\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "no stop id: changed\n"
                              "the stop named as its launch: changed\n"
                              "a short digest: changed\n"
                              "an untrusted caller: untrusted\n"
                              "a launch never recorded: held\n"
                              "leaving: ok\n"
                              "asked: nothing\n");
}

} // namespace launch_owner_stop_unit_test
} // namespace pelorin
