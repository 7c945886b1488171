// The command line: every usage error has its own message and status 64, and nothing starts.

#include "tests/tools/support/CaseName.h"
#include "tests/tools/support/TempDir.h"
#include "tests/tools/support/ToolProcess.h"
#include "tools/spawn-gate/SpawnGateOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pelorin::testing {
namespace {

// Starts the spawn-gate binary with faulty command lines and checks what shows from outside: exit
// status, standard error, the status pipe and a marker file that the helper would create. A table
// of cases drives the first test, which fills in the real marker path and hands the child a pipe
// as descriptor 5. The second test keeps the command line well formed and changes what descriptor
// 5 refers to. The last one calls the two value parsers directly, without a process.
const std::string kHash(40, 'a');

struct UsageCase {
    // CaseName makes this part of the test's name, so it must be unique in the table and hold just
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    const char* message;
    // GoogleTest finds this by argument-dependent lookup and prints the name in place of a dump of
    // the object's bytes.
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

// Takes `head` by value, so the caller's list stays as it was. Six fixed arguments and 266 items
// make 272; the case with 256 items makes 262 and expects the message about helper arguments
// instead.
std::vector<std::string> with(std::vector<std::string> head, std::size_t repeat, const std::string& item)
{
    head.insert(head.end(), repeat, item);
    return head;
}

class SpawnGateUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SpawnGateUsage, WritesItsMessageAndTheUsageAndExits64)
{
    TempDir dir;
    const std::string marker = dir / "ran";
    std::vector<std::string> args;
    // The table cannot hold the marker path, since each run makes its own directory.
    for (const std::string& a : GetParam().args)
        args.push_back(a == "MARKER" ? marker : a);

    int status[2];
    ASSERT_EQ(::pipe2(status, O_CLOEXEC), 0);
    Launch launch;
    launch.program = SPAWN_GATE_PATH;
    launch.args = args;
    launch.keepFds = {{status[1], 5}};
    ToolProcess gate(launch);
    ::close(status[1]);
    // The wait comes before standard error is read, so the tool's text must fit in the pipe's
    // buffer; more would block the tool until the 30 s limit.
    const int exit = gate.wait();
    EXPECT_EQ(exit_code(exit), 64);
    EXPECT_EQ(gate.readErr(), "spawn-gate: " + std::string(GetParam().message) + "\n" + std::string(spawngate::kUsage) + "\n");
    // The test's own write end is closed by now. Were it still open, the read would find no end of
    // input and use up the whole second.
    EXPECT_EQ(read_to_end(status[0], 1s), "");
    ::close(status[0]);
    EXPECT_FALSE(::access(marker.c_str(), F_OK) == 0);
}

const std::string kProbe = PROBE_A_PATH;

// Values sit just past a limit where there is one: 0 and 60001 for times, 2 and 1024 for the
// descriptor. Other rows break one rule alone: "060000" is in range but for its leading zero, and
// 39 letters plus "A" have the right length. Some rows also fix the order of checks: startup_zero
// lacks both the descriptor and the hash, yet expects the time message. The 17 items of 4000
// characters add up to 68000, while each is shorter than the 4097 of argument_too_long.
INSTANTIATE_TEST_SUITE_P(
    Messages, SpawnGateUsage,
    ::testing::Values(
        UsageCase{"nothing", {}, "missing -- <absolute helper path>"},
        UsageCase{"too_many", with({"--status-fd", "5", "--expect-cdhash", kHash, "--", kProbe}, 266, "x"),
                  "too many arguments"},
        UsageCase{"argument_too_long", {"--status-fd", "5", "--expect-cdhash", kHash, "--", kProbe, std::string(4097, 'x')},
                  "argument too long"},
        UsageCase{"arguments_too_large", with({"--status-fd", "5", "--expect-cdhash", kHash, "--", kProbe}, 17, std::string(4000, 'x')),
                  "arguments too large"},
        UsageCase{"flag_without_value", {"--status-fd"}, "flag without a value"},
        UsageCase{"unknown_without_value", {"--status-fd", "5", "--bogus"}, "flag without a value"},
        UsageCase{"unknown_flag", {"--bogus", "1", "--", kProbe}, "unknown flag"},
        UsageCase{"duplicate_flag", {"--status-fd", "5", "--status-fd", "5", "--", kProbe}, "duplicate flag"},
        UsageCase{"duplicate_time", {"--grace-ms", "5", "--grace-ms", "5", "--", kProbe}, "duplicate flag"},
        UsageCase{"startup_zero", {"--startup-ms", "0", "--", kProbe}, "time limit must be 1..60000 without leading zeros"},
        UsageCase{"startup_60001", {"--startup-ms", "60001", "--", kProbe},
                  "time limit must be 1..60000 without leading zeros"},
        UsageCase{"startup_leading_zero", {"--startup-ms", "060000", "--", kProbe},
                  "time limit must be 1..60000 without leading zeros"},
        UsageCase{"settle_text", {"--settle-ms", "1s", "--", kProbe}, "time limit must be 1..60000 without leading zeros"},
        UsageCase{"no_separator", {"--status-fd", "5", "--expect-cdhash", kHash}, "missing -- <absolute helper path>"},
        UsageCase{"nothing_after_separator", {"--status-fd", "5", "--expect-cdhash", kHash, "--"},
                  "missing -- <absolute helper path>"},
        UsageCase{"too_many_helper_arguments", with({"--status-fd", "5", "--expect-cdhash", kHash, "--", kProbe}, 256, "x"),
                  "too many helper arguments"},
        UsageCase{"relative_helper", {"--status-fd", "5", "--expect-cdhash", kHash, "--", "probe"},
                  "helper path must be absolute"},
        UsageCase{"long_helper", {"--status-fd", "5", "--expect-cdhash", kHash, "--", "/" + std::string(1024, 'p')},
                  "helper path must be absolute"},
        UsageCase{"status_fd_missing", {"--expect-cdhash", kHash, "--", kProbe, "report", "MARKER"},
                  "--status-fd must be 3..1023"},
        UsageCase{"status_fd_2", {"--status-fd", "2", "--expect-cdhash", kHash, "--", kProbe}, "--status-fd must be 3..1023"},
        UsageCase{"status_fd_1024", {"--status-fd", "1024", "--expect-cdhash", kHash, "--", kProbe},
                  "--status-fd must be 3..1023"},
        UsageCase{"status_fd_leading_zero", {"--status-fd", "05", "--expect-cdhash", kHash, "--", kProbe},
                  "--status-fd must be 3..1023"},
        UsageCase{"cdhash_missing", {"--status-fd", "5", "--", kProbe}, "--expect-cdhash must be exactly 40 lowercase hex digits"},
        UsageCase{"cdhash_upper", {"--status-fd", "5", "--expect-cdhash", std::string(39, 'a') + "A", "--", kProbe},
                  "--expect-cdhash must be exactly 40 lowercase hex digits"},
        UsageCase{"cdhash_short", {"--status-fd", "5", "--expect-cdhash", std::string(39, 'a'), "--", kProbe},
                  "--expect-cdhash must be exactly 40 lowercase hex digits"},
        UsageCase{"cdhash_not_hex", {"--status-fd", "5", "--expect-cdhash", std::string(39, 'a') + "g", "--", kProbe},
                  "--expect-cdhash must be exactly 40 lowercase hex digits"},
        UsageCase{"status_fd_closed", {"--status-fd", "9", "--expect-cdhash", kHash, "--", kProbe, "report", "MARKER"},
                  "status descriptor must be an open, writable pipe or socket"}),
    CaseName());

// The status descriptor must be a pipe or socket that is open for writing.
TEST(SpawnGateUsage, RefusesAStatusDescriptorThatIsNotAWritablePipeOrSocket)
{
    TempDir dir;
    write_file(dir / "file", "");
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const int file = ::open((dir / "file").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    // Each descriptor fails one half of the rule: the file is writable but no pipe, and the read
    // end is a pipe but not writable.
    for (const int fd : {file, pipeFds[0]}) {
        Launch launch;
        launch.program = SPAWN_GATE_PATH;
        launch.args = {"--status-fd", "5", "--expect-cdhash", kHash, "--", PROBE_A_PATH, "report", dir / "ran"};
        launch.keepFds = {{fd, 5}};
        ToolProcess gate(launch);
        EXPECT_EQ(exit_code(gate.wait()), 64);
        EXPECT_NE(gate.readErr().find("status descriptor must be an open, writable pipe or socket"), std::string::npos);
    }
    ::close(file);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_NE(::access((dir / "ran").c_str(), F_OK), 0);
}

TEST(SpawnGateOptions, ParsesTheLimitsOfEachValue)
{
    using spawngate::parse_decimal;
    EXPECT_EQ(parse_decimal("60000", 60000), 60000u);
    EXPECT_EQ(parse_decimal("1", 60000), 1u);
    // Above the limit, and more than 32 bits can hold; the result must be empty, not cut down to
    // 60000.
    EXPECT_FALSE(parse_decimal("99999999999", 60000));
    EXPECT_FALSE(parse_decimal("", 60000));
    const auto hash = spawngate::parse_cdhash("00112233445566778899aabbccddeeff0f1e2d3c");
    ASSERT_TRUE(hash);
    EXPECT_EQ((*hash)[0], 0x00);
    // Two digits make one byte, so byte 10 comes from digits 20 and 21, counted from 0, and byte
    // 19 from the last two.
    EXPECT_EQ((*hash)[10], 0xaa);
    EXPECT_EQ((*hash)[19], 0x3c);
}

} // namespace
} // namespace pelorin::testing
