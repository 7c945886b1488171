// The whole launch with real processes: the test build of the agent installed in a test package
// starts its gateway child, which becomes the package double's node runtime. Every agent runs as
// the fixture's unprivileged user in an audit session of its own.

#include "AgentProcess.h"
#include "JournalFixture.h"
#include "RunHome.h"
#include "TestPackage.h"

#include "base/FdIo.h"
#include "companion/agent/LocalGatewayChildBootstrap.h"
#include "companion/agent/LocalGatewaySocketBinding.h"
#include "companion/agent/LocalGatewayStartupLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pelorin {
namespace gateway_child_launch_test {

using test::AgentProcess;
using test::JournalFixture;
using test::RunHome;
using test::TestPackage;
using test::answerBody;
using test::getRequest;
using test::socketExchange;

const std::string hostID = "5d1c8f2e-3b4a-4c6d-9e8f-0a1b2c3d4e5f";
const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class GatewayChildLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!JournalFixture::privileged())
            GTEST_SKIP() << "needs root to run the agent as another user in its own audit session";
        runHome = std::make_unique<RunHome>("cl");
        home = runHome->home();
        const std::string state = home + "/.tessary/vantra";
        for (const std::string level : {"/.tessary", "/.tessary/vantra", "/.tessary/vantra/session-runtime",
                                        "/.tessary/vantra/local-tls"})
            ASSERT_EQ(::mkdir((home + level).c_str(), 0700), 0);
        TestPackage::put(state + "/session-runtime/host-id", hostID + "\n", 0600);
        TestPackage::put(state + "/token", token + "\n", 0600);
        ::lchown(home.c_str(), fixture.user(), fixture.group());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
            ::lchown(entry.path().c_str(), fixture.user(), fixture.group());
        // The install lies apart from the home, where a node runtime has room.
        package = std::make_unique<TestPackage>(fixture.home());
        package->usePackageDouble();
        package->write();
        fixture.giveBack();
        stateDirectory = state;
        // The installation the agent will find: its identity files are readable and the socket
        // path is free.
        const auto ready = fixture.run([&] {
            const LocalGatewayState installation{home};
            const auto inspected = installation.inspect();
            if (!inspected)
                return "state " + std::string(wireName(inspected.error()));
            const auto vacant = LocalGatewaySocketBinding::requireVacantPath(installation);
            return vacant ? std::string("ok") : "socket " + std::string(wireName(vacant.error()));
        });
        ASSERT_EQ(ready.output, "ok");
    }

    void TearDown() override
    {
        // The gateway outlives its agents: end it by the pid it reported.
        if (const auto started = startedReport(0); !started.is_null())
            ::kill(started["pid"].get<pid_t>(), SIGKILL);
        runHome.reset();
    }

    // Runs the installed agent with `arguments` as the fixture's user in a new audit session.
    AgentProcess run(const std::vector<std::string>& arguments, const std::string& budgetMilliseconds = "20000")
    {
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string user = std::to_string(fixture.user());
            const int loginuid = ::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
            if (loginuid < 0 || ::write(loginuid, user.data(), user.size()) != static_cast<ssize_t>(user.size()))
                ::_exit(125);
            ::close(loginuid);
            if (::setgroups(0, nullptr) != 0 || ::setgid(fixture.group()) != 0
                || ::setresuid(fixture.user(), fixture.user(), fixture.user()) != 0 || ::chdir(home.c_str()) != 0)
                ::_exit(120);
            if (::dup2(in[0], 0) != 0 || ::dup2(out[1], 1) != 1)
                ::_exit(121);
            ::clearenv();
            ::setenv("PATH", "/usr/bin:/bin", 1);
            ::setenv("PELORIN_TEST_FIXTURE_HOME", home.c_str(), 1);
            ::setenv("PELORIN_TEST_GATE_BUDGET_MS", budgetMilliseconds.c_str(), 1);
            const std::string agent = package->agentPath();
            std::vector<char*> argv{const_cast<char*>(agent.c_str())};
            for (const auto& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(agent.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        AgentProcess process;
        process.pid = pid;
        process.input = UniqueFd(in[1]);
        process.output = UniqueFd(out[0]);
        return process;
    }

    // What the package double wrote when it started; null when it has not within `seconds`.
    nlohmann::json startedReport(int seconds) const
    {
        const std::string path = stateDirectory + "/package-double-started.json";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            if (::access(path.c_str(), R_OK) == 0) {
                try {
                    return nlohmann::json::parse(TestPackage::slurp(path));
                } catch (const std::exception&) {
                    // written right now
                }
            }
            if (std::chrono::steady_clock::now() >= until)
                return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    JournalFixture fixture;  // the user, the group and the root check
    std::unique_ptr<RunHome> runHome;
    std::string home;
    std::unique_ptr<TestPackage> package;
    std::string stateDirectory;
    const std::string operation = "0f6c2a8e-1d3b-4a5c-8e7f-9a0b1c2d3e4f";
};

TEST_F(GatewayChildLaunch, TheChildBecomesTheNodeRuntimeWithItsNineEntriesAndFiveDescriptors)
{
    AgentProcess starter = run({"--test-launch", "start", operation});
    const std::string started = starter.line();
    if (started.empty() && starter.ended() == 125)
        GTEST_SKIP() << "the agent could not start an audit session of its own";
    ASSERT_EQ(started, "executionAdmitted") << TestPackage::slurp(stateDirectory + "/gateway-startup.log");

    const auto node = startedReport(60);
    ASSERT_FALSE(node.is_null());
    EXPECT_EQ(node["environment"],
              nlohmann::json({"HOME", "LANG", "PATH", "VANTRA_LOCAL_LAUNCH_BINDING", "VANTRA_LOCAL_LAUNCH_CONFIGURATION",
                              "VANTRA_LOCAL_OWNER_FD", "VANTRA_LOCAL_STATE_DIRECTORY", "VANTRA_LOCAL_TLS_OPERATION_ID",
                              "VANTRA_LOCAL_TLS_PORT"}));
    EXPECT_EQ(node["cwd"], package->package() + "/gateway");
    const auto& fds = node["descriptors"];
    EXPECT_EQ(fds["0"], "/dev/null");
    EXPECT_EQ(fds["1"], "/dev/null");
    EXPECT_EQ(fds["2"], stateDirectory + "/gateway-startup.log");
    EXPECT_TRUE(fds["3"].get<std::string>().starts_with("socket:[")) << fds;
    EXPECT_EQ(fds["4"], stateDirectory + "/companion/launch/v1/operations/" + Uuid::parse(operation)->upperText()
                            + "/lifetime.lock");
    // Beyond 0-4 only what the runtime made for itself: no file and no socket came with it.
    for (const auto& [number, target] : fds.items()) {
        if (std::stoi(number) <= 4)
            continue;
        const std::string text = target.get<std::string>();
        EXPECT_FALSE(text.starts_with("/") && !text.starts_with("/dev/") && !text.starts_with("/proc/"))
            << number << " " << text;
        EXPECT_FALSE(text.starts_with("socket:")) << number << " " << text;
    }

    // The runtime serves its routes on the inherited socket, only with the owner token.
    const std::string socketPath = stateDirectory + "/local-gateway.sock";
    EXPECT_EQ(nlohmann::json::parse(answerBody(socketExchange(socketPath, getRequest("devices/self", token)))),
              nlohmann::json({{"hostId", hostID}, {"access", "owner"}, {"device", nullptr}}));
    EXPECT_TRUE(socketExchange(socketPath, getRequest("devices/self", std::string(64, 'f'))).starts_with("HTTP/1.1 401 "));
    const auto offer = nlohmann::json::parse(answerBody(socketExchange(socketPath, getRequest("setup/local-ready", token))));
    EXPECT_EQ(offer["nodePID"], node["pid"]);
    EXPECT_EQ(offer["operationID"], operation);
    // A resume of the running launch finds it admitted.
    AgentProcess resumer = run({"--test-launch", "resume", operation});
    EXPECT_EQ(resumer.line(), "executionAdmitted");

    // The agent ends while the gateway runs: a new one still sees the launch admitted.
    starter.kill();
    ASSERT_EQ(::kill(node["pid"].get<pid_t>(), 0), 0);
    AgentProcess inspector = run({"--test-launch", "inspect", operation});
    EXPECT_EQ(inspector.line(), "executionAdmitted");

    // Last, since a token changed outside the journal holds the launch: a rotation replaces the
    // token file whole.
    struct stat before {};
    ASSERT_EQ(::stat((stateDirectory + "/token").c_str(), &before), 0);
    const std::string replacement(64, 'a');
    const std::string rotation = "{\"token\":\"" + replacement + "\"}";
    const std::string rotated = socketExchange(
        socketPath, "POST /v1/setup/owner-credential/rotate HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
                        + token + "\r\nAccept: application/json\r\nContent-Type: application/json\r\nContent-Length: "
                        + std::to_string(rotation.size()) + "\r\nConnection: close\r\n\r\n" + rotation);
    EXPECT_TRUE(rotated.starts_with("HTTP/1.1 200 ")) << rotated;
    struct stat after {};
    ASSERT_EQ(::stat((stateDirectory + "/token").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(TestPackage::slurp(stateDirectory + "/token"), replacement);
}

TEST_F(GatewayChildLaunch, AChildWithoutItsGateWritesTheOneLineAndExits70)
{
    AgentProcess starter = run({"--test-launch", "ungated", operation}, "1500");
    const std::string started = starter.line();
    if (started.empty() && starter.ended() == 125)
        GTEST_SKIP() << "the agent could not start an audit session of its own";
    // The owner refuses the child, or, when the computer is so busy that the child's short budget
    // runs out before the owner has looked at it, finds it ended: either way it ended with 70.
    if (started == "failed untrustedPeer (untrustedPeer)")
        EXPECT_EQ(starter.line(), "exited 70");
    else
        EXPECT_EQ(started, "stoppedObserved child 1 70");
    EXPECT_EQ(TestPackage::slurp(stateDirectory + "/gateway-startup.log"),
              LocalGatewayStartupLog::startupLogHeader(*Uuid::parse(operation))
                  + std::string(LocalGatewayChildBootstrap::failureLine));
    EXPECT_EQ(::access((stateDirectory + "/package-double-started.json").c_str(), F_OK), -1);
}

} // namespace gateway_child_launch_test
} // namespace pelorin
