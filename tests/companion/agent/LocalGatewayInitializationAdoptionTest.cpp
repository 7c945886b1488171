/*
 * Publishes an installation, then runs the adoption and the owner key read over it, once for each
 * mix of transfer ID and authorization. Both calls get the same digests of the token and the
 * sample host, and their two outcomes are joined into one text for the comparison.
 */
#include "InstallationWorld.h"

#include "companion/agent/LocalGatewayInitialization.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelorin {
namespace {

using test::childOutput;
using test::Init;
using test::initOutcome;
using test::InstallationPaths;
using test::JournalFixture;

const Uuid adoptionID = *Uuid::parse("3D4E5F60-7182-4A3B-9C4D-5E6F7A8B9C0D");
const std::string publishedToken = test::tokenOf('d');

// Over a published installation the part checks only that the credential still ends its chain,
// and writes nothing.
TEST(LocalGatewayInitializationAdoption, AnAdoptionWritesNothingWhereItMayNotAdopt)
{
    struct Case {
        const char* what;
        Uuid transferID;
        std::function<bool()> stillAuthorized;
        const char* expected;  // the adoption, then the owner key
    };
    // The adoption alone refuses the default Uuid: the key read takes no transfer ID and still
    // answers adopted. Lost authorization stops both, as each is handed the same function.
    const Case cases[] = {
        {"a reservation already there", adoptionID, [] { return true; }, "ok adopted"},
        {"no transfer", Uuid{}, [] { return true; }, "unsafeLocalState adopted"},
        {"authorization lost", adoptionID, [] { return false; }, "unavailable none"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto outcome = fixture.run([&] {
            test::publishInstallation(paths, publishedToken);
            // Listed after publishing, so that the files of the set-up do not count as a change.
            const auto before = test::listTree(paths.home);
            const Init init(LocalGatewayState{paths.home});
            const Init::TransferredFiles transferred{Init::digest(publishedToken), Init::digest(test::sampleHost)};
            std::string out =
                initOutcome(init.adoptTransferredInstallation(c.transferID, transferred, c.stillAuthorized));
            const auto key = init.transferredOwnerKey(transferred, {}, c.stillAuthorized);
            out += " " + (key ? std::string(wireName(*key)) : std::string("none"));
            // No expected text has this suffix, so a changed tree fails the case even when both
            // outcomes are right.
            if (test::listTree(paths.home) != before)
                out += ", tree changed";
            return out;
        });
        EXPECT_EQ(childOutput(outcome), c.expected) << c.what;
    }
}

} // namespace
} // namespace pelorin
