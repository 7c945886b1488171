// nomaterialize-exec as a real process: its argument rules, and a program that runs in its
// place with exactly the arguments and environment given, its status and signals passed back.

#include "tests/tools/support/CaseName.h"
#include "tests/tools/support/TempDir.h"
#include "tests/tools/support/ToolProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

namespace pelorin::testing {
namespace {

using nlohmann::json;

// Both paths must be absolute, because the tool answers a relative program path with 78.
const std::string kTool = NOMATERIALIZE_EXEC_PATH;
const std::string kProbe = PROBE_A_PATH;

// The status is the raw wait status; read it with exit_code or term_signal.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Input is closed first, so a program that reads it sees the end at once. Output is collected
// before the wait, since a child blocked on a full pipe would never exit.
Outcome run_tool(const std::vector<std::string>& args, std::optional<std::vector<std::string>> env = std::nullopt)
{
    Launch launch;
    launch.program = kTool;
    launch.args = args;
    // An absent environment stays distinct from an empty list, which would ask for no variables at
    // all.
    launch.env = std::move(env);
    ToolProcess tool(launch);
    tool.closeIn();
    Outcome outcome;
    outcome.out = tool.readOut();
    outcome.err = tool.readErr();
    outcome.status = tool.wait();
    return outcome;
}

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    int exit;
    // Lets GoogleTest show the case by its name in a failure instead of dumping the bytes of the
    // struct.
    friend void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }
};

class NoMaterializeExecArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(NoMaterializeExecArguments, ExitsAsTheArgumentsSayAndPrintsNothing)
{
    const Outcome outcome = run_tool(GetParam().args);
    EXPECT_EQ(exit_code(outcome.status), GetParam().exit);
    // Silence is required for the refusals as well, so the exit status is the only sign a caller
    // gets.
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
}

// A refusal and a failed start both give 78, while a program that did start passes on its own
// status, such as 42. In the last row the tool starts itself, and the 0 comes from the second
// instance.
INSTANTIATE_TEST_SUITE_P(
    Rules, NoMaterializeExecArguments,
    ::testing::Values(ArgumentCase{"none", {}, 78},
                      ArgumentCase{"verify", {"--verify-policy"}, 0},
                      ArgumentCase{"relative", {"probe"}, 78},
                      ArgumentCase{"empty", {""}, 78},
                      // Followed by anything, the flag is a program path, and not an absolute one.
                      ArgumentCase{"verify_then_more", {"--verify-policy", "x"}, 78},
                      ArgumentCase{"missing_program", {"/nonexistent/program"}, 78},
                      ArgumentCase{"not_a_program", {"/etc/hostname"}, 78},
                      ArgumentCase{"program_exit", {PROBE_A_PATH, "exit", "42"}, 42},
                      ArgumentCase{"itself_verifying", {NOMATERIALIZE_EXEC_PATH, "--verify-policy"}, 0}),
    CaseName());

TEST(NoMaterializeExec, TheProgramGetsExactlyItsArgumentsAndTheEnvironment)
{
    TempDir dir;
    const std::string report = dir / "report.json";
    // The values cover what careless copying would damage: an empty value, a double space and a
    // two-byte UTF-8 character.
    const std::vector<std::string> env = {"ALPHA=1", "EMPTY=", "SPACED=a b  c", "UTF=\xc3\xa9"};
    // The flag counts only as the sole argument. Here it follows a program path and must reach the
    // probe untouched, like the empty string and the outer spaces.
    const Outcome outcome = run_tool({kProbe, "report", report, "", " two words ", "--verify-policy"}, env);
    EXPECT_EQ(exit_code(outcome.status), 0);
    const json parsed = json::parse(read_file(report));
    EXPECT_EQ(parsed["argv"], json({kProbe, "report", report, "", " two words ", "--verify-policy"}));
    // The arrays are compared element by element, so an added, missing or reordered variable
    // fails.
    EXPECT_EQ(parsed["env"], json(env));
}

TEST(NoMaterializeExec, AProgramAloneRunsWithItsPathAsArgumentZero)
{
    // Without arguments the probe has no mode and says so with 99.
    const Outcome outcome = run_tool({kProbe});
    EXPECT_EQ(exit_code(outcome.status), 99);
}

TEST(NoMaterializeExec, TheProgramsSignalsComeBack)
{
    // SIGKILL cannot be caught or relayed by a handler, so seeing it here shows that the
    // waited-for process itself died of it.
    for (const int sig : {SIGUSR1, SIGTERM, SIGKILL}) {
        const Outcome outcome = run_tool({kProbe, "signal", std::to_string(sig)});
        EXPECT_EQ(term_signal(outcome.status), sig);
    }
}

} // namespace
} // namespace pelorin::testing
