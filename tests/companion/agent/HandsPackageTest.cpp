/*
 * Follows the screen-control program from a package on disk to a running process. The test writes
 * a package double, verifies it inside the fixture and has the supervisor derive a launch from the
 * verified selection. It then compares that launch with the expected paths, starts it through
 * LocalHandsChild and reads the note the program leaves in the home folder.
 */
#include "HandsTestKit.h"
#include "JournalFixture.h"
#include "TestPackage.h"

#include "companion/agent/LocalHandsChild.h"
#include "companion/agent/LocalHandsSupervisor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pelorin {
namespace hands_package_test {

using Launch = LocalHandsSupervisor::Launch;

// The installed package double, verified as its user does it, describes the screen-control
// program the supervisor starts, and that program runs from it.
TEST(HandsPackage, TheVerifiedPackagesScreenControlProgramRuns)
{
    test::JournalFixture fixture;
    test::TestPackage package(fixture.home());
    package.usePackageDouble();
    package.write();
    fixture.giveBack();

    // The closure hands back a string, so the launch travels as JSON and is rebuilt below; a
    // failed step returns plain text instead.
    const auto outcome = fixture.run([&] {
        const auto selection = test::Package::verify(
            package.root(), "x64", [](const std::string& path, test::Package::SignatureRole role,
                                      const test::Package::FileValue* read) {
                return test::Package::verifySignature(path, role, read);
            });
        if (!selection)
            return test::packageOutcome(selection);
        const auto launch = LocalHandsSupervisor::launch(*selection, fixture.home());
        if (!launch)
            return std::string("no launch");
        return nlohmann::json{{"executable", launch->executable},
                              {"arguments", launch->arguments},
                              {"environment", launch->environment}}
            .dump();
    });
    ASSERT_TRUE(outcome.returned());
    // With exceptions turned off, text that is not JSON parses to a discarded value. The is_object
    // check then fails and prints that text, which names the step that went wrong.
    const auto described = nlohmann::json::parse(outcome.output, nullptr, false);
    ASSERT_TRUE(described.is_object()) << outcome.output;
    const Launch launch{described["executable"], described["arguments"], described["environment"]};

    const std::string node = package.package() + "/runtime/bin/node";
    // The node path appears twice because the argument list carries its own first entry, the
    // program name.
    EXPECT_EQ(launch, (Launch{node,
                              {node, package.package() + "/hands/dist/index.js", "--http", "--supervised"},
                              {"HOME=" + fixture.home(), "LANG=en_US.UTF-8",
                               "PATH=" + package.package() + "/runtime/bin:/usr/bin:/bin:/usr/sbin:/sbin"}}));

    const auto child = LocalHandsChild::start(launch);
    ASSERT_TRUE(child);
    // A file that does not exist yet reads as an empty line, so the wait below can poll this
    // before the program has written anything.
    const auto notes = [&] {
        std::ifstream in(fixture.home() + "/hands-started");
        std::string line;
        std::getline(in, line);
        return line;
    };
    ASSERT_TRUE(test::handsEventually([&] { return !notes().empty(); }));
    // The equal pid shows that the note was written by the started child itself and not by a
    // process in between. The three names show that it inherited nothing from the test's own
    // environment.
    EXPECT_EQ(notes(), "{\"pid\":" + std::to_string((*child)->pid())
                           + ",\"argv\":[\"--http\",\"--supervised\"],\"environment\":[\"HOME\",\"LANG\",\"PATH\"]}");
    (*child)->terminate();
    // terminate() only asks; the end shows up in outcome() some time later, so it has to be
    // polled.
    ASSERT_TRUE(test::handsEventually([&] { return !(*child)->outcome().isRunning(); }));
}

} // namespace hands_package_test
} // namespace pelorin
