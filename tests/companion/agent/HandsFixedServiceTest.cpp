/*
 * Runs FixedServiceRunner against a small Node script in place of the real service manager and
 * checks the status, output and timeout it reports for each way a program can end. The script is
 * written into a temporary home, and its path goes in front of the arguments of every run. A
 * second test covers a program that cannot be started, and a third checks the program, environment
 * and time limit used for real without running them.
 */
#include "HandsTestKit.h"

#include "companion/agent/FixedServiceRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pelorin {
namespace hands_fixed_service_test {

using Runner = FixedServiceRunner;

// A stand-in for systemctl: its first argument says what to do; it prints the rest of its
// arguments and its environment names.
constexpr const char* serviceManagerDouble = R"(
const [what, ...rest] = process.argv.slice(2);
const said = JSON.stringify({arguments: rest, environment: Object.keys(process.env).sort()});
if (what === 'exit') { process.stdout.write(said); process.stderr.write('!'); process.exit(Number(rest[0])); }
if (what === 'kill') process.kill(process.pid, 'SIGKILL');
if (what === 'flood') { process.stdout.write('x'.repeat(200000)); }
if (what === 'hang') setInterval(() => {}, 1 << 30);
)";

TEST(HandsFixedService, RunsTheFixedProgramAndReportsHowItEnded)
{
    const test::HandsHome home;
    const std::string script = home.path() + "/systemctl.js";
    {
        // The inner block closes the stream, so the whole script is on disk before the first run
        // reads it.
        std::ofstream(script) << serviceManagerDouble;
    }
    ::setenv("PELORIN_HANDS_TEST_CANARY", "1", 1);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::int32_t status;
        // When this is empty, outputSize is compared instead, unless that is 0 too; then the
        // output goes unchecked.
        std::string output;  // empty: not compared
        std::size_t outputSize;
        bool timedOut;
        std::chrono::milliseconds limit{60000};
    };
    // "$HOME" must arrive unexpanded and "a b" as one argument, so no shell may sit in between.
    // The canary set above must be missing from the names, which shows that the environment is
    // replaced and not added to.
    const std::string said = R"({"arguments":["4","a b","$HOME"],"environment":["LANG","PATH"]})";
    // An end by signal is reported as 128 plus its number, so SIGKILL gives 128 + 9 = 137, both
    // when the program kills itself and when the limit ends it; only timedOut tells them apart.
    // The "!" comes from standard error, so both streams must land in one output. The flood writes
    // 200000 characters and must still end with 0, its output cut to the limit.
    const std::vector<Case> cases = {
        {"exits 4", {"exit", "4", "a b", "$HOME"}, 4, said + "!", said.size() + 1, false},
        {"exits 0", {"exit", "0"}, 0, std::string(R"({"arguments":["0"],"environment":["LANG","PATH"]})") + "!", 0, false},
        {"killed by a signal", {"kill"}, 128 + SIGKILL, "", 0, false},
        {"floods its output", {"flood"}, 0, "", Runner::outputLimit, false},
        {"never ends", {"hang"}, 128 + SIGKILL, "", 0, true, std::chrono::milliseconds(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto runner = Runner::running(
            {PELORIN_TEST_NODE_LAUNCHER, {"LANG=C.UTF-8", "PATH=/usr/bin:/bin"}, c.limit});
        // The executable is the Node launcher, so the script comes first; the script drops those
        // two entries with slice(2) and sees just the case's arguments.
        std::vector<std::string> arguments{script};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = runner->run(arguments);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->timedOut, c.timedOut);
        if (!c.output.empty()) {
            EXPECT_EQ(result->output, c.output);
        } else if (c.outputSize != 0) {
            EXPECT_EQ(result->output.size(), c.outputSize);
        }
        EXPECT_EQ(Runner::loaded(result), c.status == 0 && !c.timedOut);
    }
    ::unsetenv("PELORIN_HANDS_TEST_CANARY");
}

TEST(HandsFixedService, AProgramThatCannotStartIsAFailureAndNotLoaded)
{
    // A failed start comes back as an errno value in place of an outcome, and loaded() has to
    // accept such a result as well.
    const auto result = Runner::running({"/nonexistent/systemctl", {}, std::chrono::milliseconds(300)})->run({});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ENOENT);
    EXPECT_FALSE(Runner::loaded(result));
}

// The live program takes nothing from the agent's environment, only the real user's runtime
// folder, where the user's service manager listens.
TEST(HandsFixedService, TheLiveProgramIsSystemctlWithAFixedEnvironment)
{
    ::setenv("XDG_RUNTIME_DIR", "/tmp/elsewhere", 1);
    const Runner::Program program = Runner::systemctl();
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(program.executable, "/usr/bin/systemctl");
    // The comparison covers order as well as content. For user 1000 the last entry is
    // XDG_RUNTIME_DIR=/run/user/1000, whatever the variable held when systemctl() was called.
    EXPECT_EQ(program.environment, (std::vector<std::string>{"LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                                             "XDG_RUNTIME_DIR=/run/user/" + std::to_string(::getuid())}));
    EXPECT_EQ(program.limit, std::chrono::milliseconds(20000));
}

} // namespace hands_fixed_service_test
} // namespace pelorin
