#include "helper/ResponsibilityLauncher.h"

#include "tests/helper/support/XvfbServer.h"
#include "tests/tools/support/TempDir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace pelorin {
namespace {

using namespace testing;

TEST(ResponsibilityLauncherTest, ExitCodeOfAWaitStatus)
{
    const struct {
        const char* name;
        int status;
        int code;
    } cases[] = {
        {"exit 0", 0, 0},
        {"exit 3", 3 << 8, 3},
        {"exit 255", 255 << 8, 255},
        {"killed by SIGTERM", SIGTERM, 143},
        {"killed by SIGKILL with a core", 0x80 | SIGKILL, 137},
        {"stopped", (SIGSTOP << 8) | 0x7f, 70},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResponsibilityLauncher::exitCode(c.status), c.code) << c.name;
}

TEST(ResponsibilityLauncherTest, ResolveExecutablePath)
{
    const TempDir dir;
    const std::string real = dir / "real";
    make_dirs(real + "/bin");
    write_file(real + "/bin/tool", "");
    std::filesystem::create_directory_symlink(real, dir / "link");
    const std::string canonical = std::filesystem::canonical(real + "/bin/tool").string();

    const struct {
        const char* name;
        std::optional<std::string> bundle;
        std::string argument0;
        std::string directory;
        std::optional<std::string> path;
    } cases[] = {
        {"absolute bundle path kept, links and all", dir / "link/bin/tool", "ignored", "/", dir / "link/bin/tool"},
        {"relative bundle path ignored", std::string("bin/tool"), "", "/", std::nullopt},
        {"no argument zero", std::nullopt, "", "/opt/x", std::nullopt},
        {"directory with a slash", std::nullopt, "bin/tool", "/opt/x/", "/opt/x/bin/tool"},
        {"directory without one", std::nullopt, "bin/tool", "/opt/x", "/opt/x/bin/tool"},
        {"relative directory", std::nullopt, "bin/tool", "opt/x", std::nullopt},
        {"absolute argument zero made canonical", std::nullopt, dir / "link/bin/tool", "opt/x", canonical},
        {"relative argument zero made canonical", std::nullopt, "bin/tool", dir / "link", canonical},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResponsibilityLauncher::resolveExecutablePath(c.bundle, c.argument0, c.directory), c.path) << c.name;
}

class LauncherProcessTest : public ::testing::Test {
protected:
    struct Run {
        std::unique_ptr<ToolProcess> process;
        UniqueFd forwards;  // what the supervisor passed on, one line each
    };

    static Run launch(const std::string& mode, const std::string& childExit, std::string child = CHILD_PROBE_PATH)
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        UniqueFd read(fds[0]);
        UniqueFd write(fds[1]);
        Launch l;
        l.program = LAUNCHER_PROBE_PATH;
        l.args = {std::move(child)};
        l.env = XvfbServer::environmentWith(std::nullopt);
        l.env->push_back("QUORREL_PROBE_MODE=" + mode);
        l.env->push_back("CHILD_EXIT=" + childExit);
        l.keepFds = {{write.get(), 3}};
        Run run{std::make_unique<ToolProcess>(l), std::move(read)};
        return run;
    }

    static std::string forwarded(Run& run)
    {
        return read_to_end(run.forwards.get(), 10s);
    }
};

TEST_F(LauncherProcessTest, ExitCodesArePassedOn)
{
    for (const std::string code : {"0", "3", "77"}) {
        SCOPED_TRACE(code);
        Run run = launch("disclaim", code);
        const auto ready = read_line(run.process->out());
        ASSERT_TRUE(ready.has_value());
        // The child runs in a session of its own with only its path as argument.
        int pid = 0;
        int sid = 0;
        int argc = 0;
        ASSERT_EQ(std::sscanf(ready->c_str(), "ready pid=%d sid=%d argc=%d", &pid, &sid, &argc), 3) << *ready;
        EXPECT_NE(pid, run.process->pid());
        EXPECT_EQ(sid, pid);
        EXPECT_EQ(argc, 1);
        run.process->closeIn();  // the child shares our standard input
        EXPECT_EQ(exit_code(run.process->wait()), std::stoi(code));
        EXPECT_EQ(forwarded(run), "");
    }
}

TEST_F(LauncherProcessTest, TerminationIsForwardedAndReported)
{
    Run run = launch("disclaim", "0");
    ASSERT_TRUE(read_line(run.process->out()).has_value());
    ASSERT_EQ(::kill(run.process->pid(), SIGTERM), 0);
    const int status = run.process->wait();
    EXPECT_EQ(exit_code(status), 143);
    EXPECT_EQ(forwarded(run), "forward 15\n");
}

TEST_F(LauncherProcessTest, AnEarlySignalIsForwardedOnce)
{
    Run run = launch("early-sigint", "0");
    EXPECT_EQ(exit_code(run.process->wait()), 130);
    EXPECT_EQ(forwarded(run), "forward 2\n");
}

TEST_F(LauncherProcessTest, WithoutDisclaimTheServiceRunsInThisProcess)
{
    Run run = launch("fallback", "5");
    const auto ready = read_line(run.process->out());
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->rfind("ready pid=" + std::to_string(run.process->pid()) + " ", 0), 0u) << *ready;
    run.process->closeIn();
    EXPECT_EQ(exit_code(run.process->wait()), 5);
    EXPECT_EQ(run.process->readErr(), std::string(ResponsibilityLauncher::fallbackLine));
}

TEST_F(LauncherProcessTest, SpawningAMissingProgramExitsWithItsError)
{
    const TempDir dir;
    Run run = launch("disclaim", "0", dir / "gone");
    EXPECT_EQ(exit_code(run.process->wait()), 2);
}

TEST(LauncherHelperTest, TheHelperServesUnderItsSupervisor)
{
    const XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    Launch l;
    l.program = QUORREL_HELPER_PATH;
    l.args = {"--spawn-disclaimed"};
    l.env = xvfb.environment();
    ToolProcess helper(l);
    ASSERT_TRUE(write_exact(helper.in(), R"({"id":5,"operation":"diagnostics","args":{}})" "\n"));
    const auto line = read_line(helper.out());
    ASSERT_TRUE(line.has_value());
    const auto reply = nlohmann::json::parse(*line);
    EXPECT_EQ(reply["id"], 5);
    EXPECT_EQ(reply["value"]["platform"], "linux");
    helper.closeIn();
    EXPECT_EQ(exit_code(helper.wait()), 0);
    EXPECT_EQ(helper.readErr(), "");
}

} // namespace
} // namespace pelorin
