/*
 * Checks what the receipt calls answer when there is no reservation, or one without a usable
 * rotation chain. The first test makes only the outer folder and joins the answers of three calls.
 * The second opens a reservation folder and has its chain read through the descriptor.
 */
#include "InstallationWorld.h"

#include "companion/agent/LocalGatewayInitialization.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>

namespace pelorin {
namespace {

using test::always;
using test::childOutput;
using test::Init;
using test::initOutcome;
using test::InstallationPaths;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;

TEST(LocalGatewayInitializationReceipt, WithoutAReservationTheScopeRunsNothing)
{
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run([&] {
        makeFolder(paths.tessary());
        const Init init(LocalGatewayState{paths.home});
        // Kept apart from the outcome, because the scope answers ok without a reservation and ok
        // alone would not tell whether the body was called.
        bool ran = false;
        std::string out =
            initOutcome(init.withPublishedReceipt(always, [&](auto&, auto&, auto&) -> Init::Result<Init::Done> {
                ran = true;
                return Init::Done{};
            }));
        out += ran ? " ran" : " not run";
        out += " " + initOutcome(init.requireRotationSupport(always));
        const auto key = init.publishedOwnerKey({}, {}, always);
        // The outer test separates a failed read from an answer, the inner one a key from none.
        // Here the read itself fails, with setupMissing.
        out += " " + (key ? std::string(*key ? "key" : "no key") : initOutcome(key));
        return out;
    });
    EXPECT_EQ(childOutput(outcome), "ok not run rotationUnsupported setupMissing");
}

TEST(LocalGatewayInitializationReceipt, ARotationChainIsReadOnlyAgainstItsReceipt)
{
    struct Case {
        const char* what;
        const char* chain;  // nothing: no chain file
        const char* expected;
    };
    // A missing file is a valid state and gives a successful but empty result. An empty links
    // array gives localStateChanged, and an array in place of the object gives
    // responseUnconfirmed.
    const Case cases[] = {
        {"no chain file", nullptr, "ok none"},
        {"a chain without links", "{\"links\":[],\"schema\":1}", "localStateChanged"},
        {"not a chain", "[]", "responseUnconfirmed"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto outcome = fixture.run([&] {
            makeFolder(paths.tessary());
            makeFolder(paths.reservation());
            if (c.chain)
                makeFile(paths.chain(), 0600, c.chain);
            const int fd = ::open(paths.reservation().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const auto chain = LocalGatewayInitialization::rotationChain(fd, "{\"schema\":1}");
            ::close(fd);
            return chain ? std::string(*chain ? "ok chain" : "ok none") : initOutcome(chain);
        });
        EXPECT_EQ(childOutput(outcome), c.expected) << c.what;
    }
}

} // namespace
} // namespace pelorin
