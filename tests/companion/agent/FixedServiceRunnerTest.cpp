/*
 * Runs real child processes through FixedServiceRunner and checks what comes back: exit status,
 * timeout flag, captured output, and the environment and descriptors the child saw. The fixture
 * writes two node scripts into a temporary home and builds a Program around one of them;
 * runLaunchctl then appends the call's own arguments and yields either a result or an errno value.
 * The remaining tests need no script: they look at a program that cannot start, at the live
 * Program's fields, and at the home directory chosen for different user ids. Several tests change
 * process-wide state such as environment variables and undo it themselves.
 */
#include "HandsTestKit.h"

#include "companion/agent/FixedServiceRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pelorin {
namespace fixed_service_runner_test {

using Runner = FixedServiceRunner;

// A stand-in for systemctl: its first argument says what to do; it prints the rest of its
// arguments and its environment names.
constexpr const char* serviceManagerDouble = R"(
const [what, ...rest] = process.argv.slice(2);
const said = JSON.stringify({arguments: rest, environment: Object.keys(process.env).sort()});
if (what === 'exit') { process.stdout.write(said); process.stderr.write('!'); process.exit(Number(rest[0])); }
if (what === 'kill') process.kill(process.pid, 'SIGKILL');
if (what === 'flood') { process.stdout.write('x'.repeat(200000)); }
if (what === 'count') { let s = ''; for (let i = 0; s.length < Number(rest[0]); ++i) s += String(i % 10); process.stdout.write(s); }
if (what === 'hang') setInterval(() => {}, 1 << 30);
)";

// Tells what reached it: its environment, where its first three descriptors lead, and every
// descriptor that leads to the marker file.
constexpr const char* reporter = R"(
const fs = require('fs');
const marker = process.argv[2];
const link = (fd) => { try { return fs.readlinkSync('/proc/self/fd/' + fd); } catch (e) { return null; } };
const leaked = fs.readdirSync('/proc/self/fd').filter((fd) => link(fd) === marker);
process.stdout.write(JSON.stringify({environment: process.env, in: link(0), out: link(1), err: link(2), leaked}));
)";

class FixedServiceRunnerScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stream is a temporary, so the script is flushed and closed at the end of the
        // statement, before any test starts node on it.
        std::ofstream(home.path() + "/systemctl.js") << serviceManagerDouble;
        std::ofstream(home.path() + "/report.js") << reporter;
    }

    Runner::Program program(const std::string& script, std::chrono::milliseconds limit = std::chrono::seconds(60)) const
    {
        // The script path is the only fixed argument, so whatever runLaunchctl is given starts at
        // process.argv[2] in the script.
        return {PELORIN_TEST_NODE_LAUNCHER, {home.path() + "/" + script}, {"LANG=C.UTF-8", "PATH=/usr/bin:/bin"}, limit};
    }

    test::HandsHome home;
};

// The canary is set in the test's own environment; the exact list of names the child prints, LANG
// and PATH alone, shows that it was not inherited.
TEST_F(FixedServiceRunnerScripts, RunsTheFixedProgramAndReportsHowItEnded)
{
    ::setenv("PELORIN_HANDS_TEST_CANARY", "1", 1);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::int32_t status;
        std::string output;  // empty: not compared
        std::size_t outputSize;
        bool timedOut;
        std::chrono::milliseconds limit{60000};
    };
    // The script takes "exit" off as its verb and prints the rest. "$HOME" comes back unexpanded,
    // which shows that no shell handles the arguments.
    const std::string said = R"({"arguments":["4","a b","$HOME"],"environment":["LANG","PATH"]})";
    // A death by signal is reported as 128 plus the signal number, so "kill" and "hang" both end
    // as 137 and only timedOut tells them apart. The "!" goes to stderr, so finding it after the
    // JSON shows that both streams land in one output, in order.
    const std::vector<Case> cases = {
        {"exits 4", {"exit", "4", "a b", "$HOME"}, 4, said + "!", said.size() + 1, false},
        {"exits 0", {"exit", "0"}, 0, std::string(R"({"arguments":["0"],"environment":["LANG","PATH"]})") + "!", 0, false},
        {"killed by a signal", {"kill"}, 128 + SIGKILL, "", 0, false},
        {"floods its output", {"flood"}, 0, "", Runner::outputLimit, false},
        {"never ends", {"hang"}, 128 + SIGKILL, "", 0, true, std::chrono::milliseconds(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Runner::running(program("systemctl.js", c.limit))->runLaunchctl(c.arguments);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->timedOut, c.timedOut);
        // With an empty output and a size of 0 nothing is compared, as for the two killed cases;
        // the flood checks its length alone.
        if (!c.output.empty()) {
            EXPECT_EQ(result->output, c.output);
        } else if (c.outputSize != 0) {
            EXPECT_EQ(result->output.size(), c.outputSize);
        }
        // Only a run that ended by itself with status 0 counts as loaded: here "exits 0" and the
        // flood, not the exit with 4 or either kill.
        EXPECT_EQ(Runner::loaded(result), c.status == 0 && !c.timedOut);
    }
    ::unsetenv("PELORIN_HANDS_TEST_CANARY");
}

// A silent command that never ends is killed at its limit, and a long answer is cut at 64 KiB.
TEST_F(FixedServiceRunnerScripts, KillsARealSleepAtItsLimitAndKeepsTheFirst64KiB)
{
    const auto sleeper = Runner::running({"/bin/sleep", {}, {}, std::chrono::milliseconds(200)})->runLaunchctl({"30"});
    ASSERT_TRUE(sleeper);
    EXPECT_EQ(sleeper->status, 137);
    EXPECT_TRUE(sleeper->timedOut);
    EXPECT_EQ(sleeper->output, "");

    // 70000 digits are 4464 more than is kept. Status 0 without a timeout shows that the child
    // still finished writing and exited by itself after the limit was reached.
    const auto counted = Runner::running(program("systemctl.js"))->runLaunchctl({"count", "70000"});
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->status, 0);
    EXPECT_FALSE(counted->timedOut);
    ASSERT_EQ(counted->output.size(), 65536u);
    std::string expected;
    // Position i holds the digit i % 10, so a kept tail or a gap would shift the digits, which a
    // size check would miss.
    for (std::size_t i = 0; expected.size() < 65536; ++i)
        expected += static_cast<char>('0' + i % 10);
    EXPECT_EQ(counted->output, expected);
}

// What the command sees is the live program's environment and nothing of ours beyond /dev/null
// and one pipe for both of its outputs, however many descriptors the caller leaves open.
TEST_F(FixedServiceRunnerScripts, TheCommandGetsTheFixedEnvironmentAndOnlyThreeDescriptors)
{
    const std::string marker = home.path() + "/marker";
    std::ofstream(marker) << "open";
    const int open = ::open(marker.c_str(), O_RDONLY);
    ASSERT_GE(open, 0);
    // Both descriptors are opened without close-on-exec, so they would reach the child unless the
    // runner keeps them out. The copy at 200 or above catches a runner that closes only the low
    // numbers.
    const int high = ::fcntl(open, F_DUPFD, 200);
    ASSERT_GE(high, 200);

    Runner::Program live = Runner::systemctl();
    Runner::Program reporting = program("report.js");
    reporting.environment = live.environment;
    // Follows the script path and so becomes process.argv[2], the path the reporter compares each
    // descriptor's link with.
    reporting.arguments.push_back(marker);
    // Must run while both descriptors are still open, or there would be nothing to leak.
    const auto result = Runner::running(reporting)->runLaunchctl({});
    ::close(open);
    ::close(high);

    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 0) << result->output;
    const auto seen = nlohmann::json::parse(result->output);
    nlohmann::json environment = nlohmann::json::object();
    // Splits at the first '=', so a value that contains another one stays whole.
    for (const std::string& entry : live.environment)
        environment[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    EXPECT_EQ(seen["environment"], environment);
    EXPECT_EQ(seen["in"], "/dev/null");
    // Equal link texts name the same pipe, not merely two pipes.
    EXPECT_EQ(seen["out"], seen["err"]);
    EXPECT_EQ(seen["out"].get<std::string>().rfind("pipe:", 0), 0u);
    EXPECT_EQ(seen["leaked"], nlohmann::json::array());
}

TEST(FixedServiceRunner, AProgramThatCannotStartIsAFailureAndNotLoaded)
{
    const auto result =
        Runner::running({"/nonexistent/systemctl", {}, {}, std::chrono::milliseconds(300)})->runLaunchctl({});
    // A failed start gives an error holding the errno value, not a result with some exit status.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ENOENT);
    EXPECT_FALSE(Runner::loaded(result));
}

// The live program takes nothing from the agent's environment: the user's own manager through
// the real user's runtime folder, the home the password database gives.
TEST(FixedServiceRunner, TheLiveProgramIsTheUsersSystemctlWithAFixedEnvironment)
{
    const char* home = ::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::optional<std::string> saved = home ? std::optional<std::string>(home) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", "/tmp/elsewhere", 1);
    ::setenv("HOME", "/tmp/elsewhere", 1);
    // Built while both variables are misleading; they are put back before the checks, so a failing
    // one leaves nothing behind.
    const Runner::Program program = Runner::systemctl();
    ::unsetenv("XDG_RUNTIME_DIR");
    if (saved)
        ::setenv("HOME", saved->c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_EQ(program.executable, "/usr/bin/systemctl");
    EXPECT_EQ(program.arguments, (std::vector<std::string>{"--user", "--no-pager"}));
    EXPECT_EQ(program.environment,
              (std::vector<std::string>{"HOME=" + Runner::passwordHome(), "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                        "SYSTEMD_COLORS=0", "XDG_RUNTIME_DIR=/run/user/" + std::to_string(::getuid())}));
    EXPECT_EQ(program.limit, std::chrono::milliseconds(20000));
    // Checks HOME without passwordHome, which the expected list above relies on.
    EXPECT_NE(program.environment.front(), "HOME=/tmp/elsewhere");
}

// Root, or an effective user of its own, gets no home of the database; an ordinary user its own.
TEST(FixedServiceRunner, TheHomeComesFromThePasswordDatabaseOfAnOrdinaryUserOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to take other users' ids";
    EXPECT_EQ(Runner::passwordHome(), "/var/empty");
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // getpwnam's record lies in static storage that later lookups may overwrite, so the id and the
    // folder are copied first.
    const uid_t uid = nobody->pw_uid;
    const std::string expected = nobody->pw_dir;
    // As the user itself, then with an effective user apart from the real one.
    for (const uid_t effective : {uid, uid + 1}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // Giving up root cannot be undone in a process, so each pass does it in a child, which
        // answers through the pipe and leaves by _exit without running the test framework's
        // cleanup.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ends[0]);
            // The group goes first: once the user ids are dropped, the process may no longer
            // change it.
            if (::setgid(nobody->pw_gid) != 0 || ::setresuid(uid, effective, effective) != 0)
                ::_exit(120);
            const std::string home = Runner::passwordHome();
            ::_exit(::write(ends[1], home.data(), home.size()) == static_cast<ssize_t>(home.size()) ? 0 : 121);
        }
        ::close(ends[1]);
        std::string said;
        char buffer[256];
        // Reads to end of file, which comes only because the parent has already closed its own
        // write end.
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        ::close(ends[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Status 120 means the ids could not be changed and 121 that the answer was not written
        // whole; either would make the text read meaningless.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(said, effective == uid ? expected : "/var/empty");
    }
}

} // namespace fixed_service_runner_test
} // namespace pelorin
