/*
 * Checks the order in which the folder and file steps call the checkpoint and flush hooks. Both
 * hooks append to one shared list, which is printed and emptied after each step, so the final text
 * shows each step's calls in sequence.
 */
#include "InstallationWorld.h"

#include "companion/agent/LocalGatewayInitialization.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using test::childOutput;
using test::Init;
using test::initOutcome;
using test::JournalFixture;

// The files raise their checkpoints and flush through the installation they are given, and a
// failed flush ends the step before its checkpoint.
TEST(LocalGatewayInitializationFiles, StepsAreRaisedAndFlushedThroughTheInstallation)
{
    JournalFixture fixture;
    const std::string home = fixture.home();
    const auto outcome = fixture.run([&] {
        std::vector<std::string> seen;
        // The flush hook captures this by reference, so setting it later makes an installation
        // that is already built fail its flushes.
        bool failFlush = false;
        const Init init(
            LocalGatewayState{home},
            [&](const Init::Checkpoint& c) -> Init::Result<Init::Done> {
                seen.push_back(c.text());
                return Init::Done{};
            },
            [&](int) {
                seen.emplace_back("flush");
                return failFlush ? -1 : 0;
            });
        const Init::Validate pass = [] { return Init::Result<Init::Done>(Init::Done{}); };
        const int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::string out;
        // The result argument is evaluated before this body runs, so the list already holds the
        // calls of the step being printed.
        const auto step = [&](const std::string& what, const auto& result) {
            out += what + "=" + initOutcome(result) + "[";
            for (const auto& s : seen)
                out += s + ";";
            out += "] ";
            seen.clear();
        };
        step("folder", init.directory(fd, "d", true, true, true));
        step("file", init.write("one", fd, "a", pass));
        failFlush = true;
        // The write of a flushes twice before fileSaved(a). Here the first flush fails, so neither
        // a second flush nor fileSaved(b) follows.
        step("unflushed", init.write("two", fd, "b", pass));
        ::close(fd);
        return out;
    });
    EXPECT_EQ(childOutput(outcome),
              "folder=ok[flush;flush;directoryCreated(d);] file=ok[fileWritten(a);flush;flush;fileSaved(a);] "
              "unflushed=responseUnconfirmed[fileWritten(b);flush;] ");
}

} // namespace
} // namespace pelorin
