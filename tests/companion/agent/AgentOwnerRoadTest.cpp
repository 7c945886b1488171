// The desk's whole road through the real agent (AgentRoad): the stand-in desk initializes the
// gateway's home, starts its launch, becomes its local owner and rotates the owner token. The
// test is the desk's mind: it writes each request from the replies before it, and checks them
// against what the state directory and the double's request log show.

#include "AgentRoad.h"

#include "tests/support/BoundedWait.h"

#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayLaunchScope.h"
#include "companion/agent/LocalGatewayStartupLog.h"
#include "companion/protocol/CompanionInitialization.h"
#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionOwnerReply.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionRetirement.h"
#include "companion/protocol/CompanionRotation.h"
#include "companion/protocol/CompanionStop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace agent_owner_road_test {

using test::AgentProcess;
using test::JournalFixture;
using test::RunHome;
using test::TestPackage;
using Journal = LocalGatewayLaunchJournal;

template <class T>
std::string outcomeName(const Expected<T, CompanionFailure>& outcome)
{
    return outcome ? std::string("ok") : std::string(wireName(outcome.error()));
}

std::string withoutLineFeed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool isToken(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// What the desk learned from its initialization, its launch and its authorization.
struct Owned {
    std::string hostID;
    std::string revision;
    CompanionLaunchRequest launch;
    std::optional<CompanionOwnerConnection> connection;
};

class AgentOwnerRoad : public test::AgentRoad {
protected:
    AgentOwnerRoad() : AgentRoad("ar") {}

    // ---- the requests, as the desk writes them ---------------------------------------------------

    Expected<CompanionInitializationStatus, CompanionFailure> initialize(const Uuid& operation)
    {
        const CompanionInitializationRequest request{2, operation};
        const auto status = CompanionInitializationReply::decode(call(CompanionMethod::initializeGateway,
                                                                      request.write().value()));
        if (status) {
            EXPECT_TRUE(status->validate(request)) << "the status answers another request";
        }
        return status;
    }

    Expected<CompanionLaunchStatus, CompanionFailure> launch(CompanionMethod method, const CompanionLaunchRequest& request)
    {
        const auto status = CompanionLaunchReply::decode(call(method, request.write().value()));
        if (status) {
            EXPECT_TRUE(status->validate(request)) << "the status answers another request";
        }
        return status;
    }

    Expected<CompanionOwnerConnection, CompanionFailure> authorize(const Uuid& operation, const std::string& hostID,
                                                                   const std::string& revision)
    {
        const CompanionOwnerRequest request{2, operation, hostID, revision};
        return CompanionOwnerReply::decode(call(CompanionMethod::authorizeLocalOwner, request.write().value()),
                                           request);
    }

    // The reply's document as it came, and the status it holds.
    std::pair<std::string, Expected<CompanionRotationStatus, CompanionFailure>> rotate(const Uuid& rotation,
                                                                                      const std::string& hostID,
                                                                                      const std::string& revision)
    {
        const CompanionRotationRequest request{2, rotation, hostID, revision};
        std::string document = call(CompanionMethod::rotateOwnerCredential, request.write().value());
        auto status = CompanionRotationReply::decode(document);
        if (status) {
            EXPECT_TRUE(status->validate(request)) << "the status answers another request";
        }
        return {std::move(document), std::move(status)};
    }

    // Initialized, launched and authorized, each step checked on its way.
    Owned owned()
    {
        const auto initialized = initialize(initialization_);
        EXPECT_EQ(outcomeName(initialized), "ok") << sessionLog();
        return initialized ? owned(*initialized) : Owned{};
    }

    // Launched and authorized after the initialization.
    Owned owned(const CompanionInitializationStatus& initialized)
    {
        Owned road;
        road.hostID = initialized.hostID;
        road.revision = initialized.revision;

        // The start names the selection the inspection showed; resumed until the launch runs.
        const auto inspected = CompanionLaunchReply::decode(call(CompanionMethod::inspectGatewayLaunch));
        EXPECT_EQ(outcomeName(inspected), "ok");
        if (!inspected)
            return road;
        EXPECT_EQ(inspected->phase, CompanionLaunchPhase::available);
        EXPECT_EQ(inspected->selection.hostID, road.hostID);
        EXPECT_EQ(inspected->selection.revision, road.revision);
        road.launch = CompanionLaunchRequest{2, launchOperation_, inspected->selection};
        const auto status = startRunning(road.launch);
        EXPECT_EQ(outcomeName(status), "ok") << sessionLog();
        if (!status)
            return road;
        EXPECT_EQ(status->phase, CompanionLaunchPhase::executionAdmitted) << sessionLog();
        EXPECT_EQ(status->operationID, launchOperation_);
        if (!awaitGateway())
            return road;

        auto connection = authorize(authorization_, road.hostID, road.revision);
        EXPECT_EQ(outcomeName(connection), "ok") << sessionLog();
        if (connection)
            road.connection = std::move(*connection);
        return road;
    }

    // Until the double answers on the gateway's socket: an unauthenticated request it refuses.
    bool awaitGateway() const
    {
        test::BoundedWait wait(std::chrono::seconds(90));
        while (!wait.expired()) {
            const std::string answer = test::socketExchange(
                vantra_ + "/local-gateway.sock", "GET /v1/probe HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
            if (answer.rfind("HTTP/1.1 401 ", 0) == 0)
                return true;
            wait.pause(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << wait.failure("the gateway's answer on its socket");
        return false;
    }

    // The retirement the status offers, as the desk asks for it.
    Expected<CompanionRetirementStatus, CompanionFailure> retireOffered(const Uuid& retirementID,
                                                                        const std::string& intentDigest)
    {
        const CompanionRetirementRequest retirement{2, retirementID, launchOperation_, intentDigest};
        return CompanionRetirementReply::decode(call(CompanionMethod::retireGatewayLaunch, retirement.write().value()));
    }

    // A new launch, started and resumed while it prepares, as the desk does.
    Expected<CompanionLaunchStatus, CompanionFailure> startRunning(const CompanionLaunchRequest& request)
    {
        auto started = launch(CompanionMethod::startGateway, request);
        const test::BoundedWait wait(std::chrono::seconds(90));
        while (started && started->phase == CompanionLaunchPhase::preparing && !wait.expired())
            started = launch(CompanionMethod::resumeGatewayLaunch, request);
        if (started && started->phase == CompanionLaunchPhase::preparing)
            wait.ranOut("the launch past preparing");
        return started;
    }

    std::string token() const { return withoutLineFeed(file("token")); }

    // The double reads its faults on every request.
    void setFaults(const std::string& faults) const
    {
        const std::string path = vantra_ + "/package-double-faults.json";
        std::filesystem::remove(path);
        if (faults.empty())
            return;
        TestPackage::put(path, faults, 0600);
        ASSERT_EQ(::chown(path.c_str(), fixture_.user(), fixture_.group()), 0);
    }

    // What the double's socket saw, as "<method> <path> <bearer digest> [<new token digest>]",
    // without the test's own probes.
    std::vector<std::string> presented() const
    {
        std::vector<std::string> lines;
        std::istringstream in(file("package-double-credentials.log"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("GET /v1/probe ", 0) != 0)
                lines.push_back(line);
        return lines;
    }
    std::vector<std::string> rotationsPresented() const
    {
        std::vector<std::string> posts;
        for (const auto& line : presented())
            if (line.rfind("POST /v1/setup/owner-credential/rotate ", 0) == 0)
                posts.push_back(line.substr(line.find(' ', 5) + 1));
        return posts;
    }

    static std::string digest(const std::string& token) { return TestPackage::digest(token); }

    // ---- an update, as `cmake --install` makes it ------------------------------------------------

    // A new build of the agent and the release manifest that names it, laid into the install's
    // bin/ by CMake's own install command, which puts a new file in place of the old one.
    void installNextRelease()
    {
        package_->agent += "\n# the next release\n";
        const std::string staged = runHome_->top() + "/next-release";
        std::filesystem::create_directories(staged);
        std::filesystem::remove(staged + "/PelorinCompanionAgent");
        std::filesystem::remove(staged + "/release-manifest.json");
        TestPackage::put(staged + "/PelorinCompanionAgent", package_->agent, 0755);
        TestPackage::put(staged + "/release-manifest.json", package_->releaseText(), 0644);
        // CMake keeps a file whose source has the installed file's time to the second as up to
        // date, and gives the installed file its source's time: an update within a second of the
        // last would install nothing at all. Another second, earlier, is no file of the future.
        struct stat installed {};
        ASSERT_EQ(::stat((package_->root() + "/bin/PelorinCompanionAgent").c_str(), &installed), 0);
        const timespec other[2] = {{installed.st_mtim.tv_sec - 2, 0}, {installed.st_mtim.tv_sec - 2, 0}};
        for (const char* name : {"/PelorinCompanionAgent", "/release-manifest.json"})
            ASSERT_EQ(::utimensat(AT_FDCWD, (staged + name).c_str(), other, 0), 0);
        const std::string script = staged + "/install.cmake";
        std::filesystem::remove(script);
        TestPackage::put(script,
                         "file(INSTALL DESTINATION \"" + package_->root() + "/bin\" TYPE PROGRAM FILES \"" + staged
                             + "/PelorinCompanionAgent\")\nfile(INSTALL DESTINATION \"" + package_->root()
                             + "/bin\" TYPE FILE FILES \"" + staged + "/release-manifest.json\")\n",
                         0644);
        const std::string command = std::string("'") + PELORIN_CMAKE_COMMAND + "' -P '" + script + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // The owner installs into a folder of their own.
        for (const char* name : {"/bin/PelorinCompanionAgent", "/bin/release-manifest.json"})
            ASSERT_EQ(::chown((package_->root() + name).c_str(), fixture_.user(), fixture_.group()), 0);
        struct stat replaced {};
        ASSERT_EQ(::stat((package_->root() + "/bin/PelorinCompanionAgent").c_str(), &replaced), 0);
        ASSERT_NE(replaced.st_ino, installed.st_ino) << "the install left the running agent's program in place";
    }

    // Until the agent the session's leader started has ended, at most a minute; its exit status.
    std::optional<int> agentEnded()
    {
        test::BoundedWait wait(std::chrono::seconds(60));
        while (!wait.expired()) {
            int status = 0;
            if (::waitpid(agent_, &status, WNOHANG) == agent_) {
                agent_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            wait.pause(std::chrono::milliseconds(20));
        }
        wait.ranOut("the agent's end");
        return std::nullopt;
    }

    // Until the process has gone, at most a minute.
    static bool gone(pid_t pid)
    {
        test::BoundedWait wait(std::chrono::seconds(60));
        while (::kill(pid, 0) == 0) {
            if (wait.expired()) {
                wait.ranOut("the end of process " + std::to_string(pid));
                return false;
            }
            wait.pause(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The desk starts the installed agent in a session of its own; its pid.
    pid_t startAgent()
    {
        EXPECT_TRUE(desk_.say("start:" + package_->agentPath()));
        const std::string started = desk_.line();
        EXPECT_EQ(started.rfind("started ", 0), 0u) << started << sessionLog();
        EXPECT_TRUE(desk_.say("reconnect"));
        EXPECT_EQ(desk_.line(), "connected") << sessionLog();
        return started.rfind("started ", 0) == 0 ? std::stoi(started.substr(8)) : -1;
    }

    // Nobody holds the lifetime lock of the launch, wherever its folder is now: nothing of it runs.
    bool launchReleased(const Uuid& operation) const
    {
        for (const char* place : {"/operations/", "/archive/"}) {
            const std::string path =
                vantra_ + "/companion/launch/v1" + place + operation.upperText() + "/lifetime.lock";
            const UniqueFd lock(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (lock)
                return ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
        }
        return false;
    }

    // Every file of the launches' journal, for a failure's message.
    std::string launchFiles() const
    {
        std::string listed = "\n--- " + vantra_ + "/companion/launch/v1\n";
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator at(vantra_ + "/companion/launch/v1", error), end;
             !error && at != end; at.increment(error))
            listed += at->path().string() + "\n";
        return listed;
    }

    bool gatewayAnswers() const
    {
        return test::socketExchange(vantra_ + "/local-gateway.sock",
                                    "GET /v1/probe HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            != "no connection";
    }

    const Uuid initialization_ = *Uuid::parse("6B0E7A52-2C41-4D83-9F16-3A5C7E9B1D20");
    const Uuid launchOperation_ = *Uuid::parse("0F6C2A8E-1D3B-4A5C-8E7F-9A0B1C2D3E4F");
    const Uuid authorization_ = *Uuid::parse("C3D4E5F6-0718-4293-A4B5-C6D7E8F90A1B");
};

TEST_F(AgentOwnerRoad, TheDeskInitializesStartsAuthorizesAndRotatesThroughTheAgent)
{
    // Initialization: a state directory of its own, and the same snapshot for the same operation.
    const auto initialized = initialize(initialization_);
    ASSERT_EQ(outcomeName(initialized), "ok") << sessionLog();
    EXPECT_EQ(initialized->operationID, initialization_);
    EXPECT_TRUE(Uuid::parse(initialized->hostID));
    EXPECT_EQ(withoutLineFeed(file("session-runtime/host-id")), initialized->hostID);
    EXPECT_TRUE(isToken(token()));
    EXPECT_TRUE(std::filesystem::is_directory(vantra_ + "/local-tls"));
    EXPECT_TRUE(std::filesystem::is_regular_file(vantra_ + "/initialization.json"));
    const std::string firstToken = token();
    const auto repeated = initialize(initialization_);
    ASSERT_EQ(outcomeName(repeated), "ok");
    EXPECT_EQ(*repeated, *initialized);
    EXPECT_EQ(token(), firstToken);

    // The launch, started with the selection the inspection shows, and the authorization.
    const auto owned = this->owned(*initialized);
    ASSERT_FALSE(HasFailure());
    const std::string operation = vantra_ + "/companion/launch/v1/operations/" + launchOperation_.upperText();
    EXPECT_TRUE(std::filesystem::is_regular_file(operation + "/" + std::string(Journal::NodeReady::fileName)))
        << "the authorization records the node ready";

    // The authorization hands out the token file's token, once the double answered every check
    // for that very token.
    const auto& connection = *owned.connection;
    EXPECT_EQ(connection.operationID, authorization_);
    EXPECT_EQ(connection.token, firstToken);
    EXPECT_EQ(connection.hostID, owned.hostID);
    EXPECT_EQ(connection.revision, owned.revision);
    EXPECT_EQ(connection.endpoint.hostID, owned.hostID);
    EXPECT_EQ(connection.endpoint.origin, "https://127.0.0.1:" + std::to_string(LocalGatewayLaunchOwner::gatewayPort));
    const std::string bearer = digest(firstToken);
    EXPECT_EQ(presented(), (std::vector<std::string>{
                               "GET /v1/devices/self " + bearer,
                               "GET /v1/runtime/status " + bearer,
                               "GET /v1/setup/local-transport " + bearer,
                               "GET /v1/setup/local-ready " + bearer,
                           }));

    // The rotation: a new revision, a new token in the file, presented by the agent itself.
    const Uuid rotation = *Uuid::parse("9E8D7C6B-5A49-4382-A716-0F1E2D3C4B5A");
    const auto [document, rotated] = rotate(rotation, owned.hostID, owned.revision);
    ASSERT_EQ(outcomeName(rotated), "ok") << document << sessionLog();
    EXPECT_NE(rotated->revision, owned.revision);
    const std::string secondToken = token();
    EXPECT_TRUE(isToken(secondToken));
    EXPECT_NE(secondToken, firstToken);
    EXPECT_EQ(rotationsPresented(), std::vector<std::string>{bearer + " " + digest(secondToken)});

    // The owner of the new revision gets the new token; the old revision is gone.
    const auto renewed = authorize(*Uuid::parse("C3D4E5F6-0718-4293-A4B5-C6D7E8F90A1D"), owned.hostID,
                                   rotated->revision);
    ASSERT_EQ(outcomeName(renewed), "ok") << sessionLog();
    EXPECT_EQ(renewed->token, secondToken);
    EXPECT_EQ(renewed->revision, rotated->revision);
    EXPECT_EQ(outcomeName(authorize(*Uuid::parse("C3D4E5F6-0718-4293-A4B5-C6D7E8F90A1E"), owned.hostID,
                                    owned.revision)),
              "localStateChanged");

    // A replay of the rotation answers as before and reaches no gateway.
    const auto [replayed, again] = rotate(rotation, owned.hostID, owned.revision);
    EXPECT_EQ(replayed, document);
    EXPECT_EQ(token(), secondToken);
    EXPECT_EQ(rotationsPresented().size(), 1u);

    // The launch runs on under the new token.
    const auto status = launch(CompanionMethod::resumeGatewayLaunch, owned.launch);
    ASSERT_EQ(outcomeName(status), "ok");
    EXPECT_EQ(status->phase, CompanionLaunchPhase::executionAdmitted);
}

// The gateway's rotation going wrong: what counts is what the token file shows.
TEST_F(AgentOwnerRoad, ARotationCommitsWhatTheTokenFileShows)
{
    const auto owned = this->owned();
    ASSERT_FALSE(HasFailure());
    const std::string first = owned.connection->token;

    // A 500 after the rewrite: committed.
    setFaults(R"({"rotation":"failAfterRewrite"})");
    const auto [failed, committed] = rotate(*Uuid::parse("1A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F0"), owned.hostID,
                                            owned.revision);
    ASSERT_EQ(outcomeName(committed), "ok") << failed << sessionLog();
    EXPECT_NE(committed->revision, owned.revision);
    const std::string rewritten = token();
    EXPECT_NE(rewritten, first);
    EXPECT_EQ(rotationsPresented(), std::vector<std::string>{digest(first) + " " + digest(rewritten)});

    // A 200 without the rewrite: unverified, the token file as it was.
    setFaults(R"({"rotation":"answerWithoutRewrite"})");
    const Uuid unverified = *Uuid::parse("1A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F1");
    const auto [refused, unconfirmed] = rotate(unverified, owned.hostID, committed->revision);
    EXPECT_EQ(outcomeName(unconfirmed), "gatewayUnverified") << refused;
    EXPECT_EQ(token(), rewritten);
    auto posts = rotationsPresented();
    ASSERT_GE(posts.size(), 2u);
    const std::string started = posts[1];
    EXPECT_TRUE(started.rfind(digest(rewritten) + " ", 0) == 0) << started;

    // Its retry presents the token the rotation started with, and that token is committed.
    setFaults("");
    const auto [retried, settled] = rotate(unverified, owned.hostID, committed->revision);
    ASSERT_EQ(outcomeName(settled), "ok") << retried << sessionLog();
    EXPECT_NE(settled->revision, committed->revision);
    posts = rotationsPresented();
    ASSERT_GE(posts.size(), 3u);
    for (std::size_t i = 1; i < posts.size(); ++i)
        EXPECT_EQ(posts[i], started) << "request " << i;
    EXPECT_EQ(started, digest(rewritten) + " " + digest(token()));

}

// The README's update while the gateway runs: the desk quit, the new build installed over the
// running agent. The old agent ends its gateway and records its exit before it leaves, so the
// installed agent finds the launch ended: the desk's saved request no longer fits the new
// selection, the status offers the retirement, turning the service off leaves nothing of the old
// launch behind, and the desk's start afterwards retires it and runs the new version.
TEST_F(AgentOwnerRoad, AnUpdateWhileTheGatewayRunsEndsItAndTheInstalledAgentStartsTheNewVersion)
{
    const auto owned = this->owned();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(gatewayAnswers());
    const std::string operation = vantra_ + "/companion/launch/v1/operations/" + launchOperation_.upperText();

    installNextRelease();
    ASSERT_FALSE(HasFailure());
    const auto left = agentEnded();
    ASSERT_TRUE(left) << "the agent whose program was replaced did not leave within a minute" << sessionLog();
    EXPECT_EQ(*left, 0) << sessionLog();
    EXPECT_TRUE(std::filesystem::is_regular_file(operation + "/" + std::string(Journal::ChildExit::fileName)))
        << "the leaving agent records its gateway's exit" << sessionLog();
    EXPECT_TRUE(launchReleased(launchOperation_)) << "a process of the old launch still runs";
    EXPECT_FALSE(gatewayAnswers()) << "the old gateway still serves";

    // The desk, opened again, starts the installed agent: its status shows the old launch ended,
    // under the new selection, and the saved request no longer fits.
    const pid_t installed = startAgent();
    ASSERT_GT(installed, 0);
    const auto status = CompanionLaunchReply::decode(call(CompanionMethod::inspectGatewayLaunch));
    ASSERT_EQ(outcomeName(status), "ok") << sessionLog();
    EXPECT_EQ(status->operationID, launchOperation_);
    EXPECT_NE(status->selection.launchSelectionDigest, owned.launch.expected.launchSelectionDigest);
    EXPECT_EQ(status->retirement, CompanionRetirementAvailability::ready);
    EXPECT_EQ(outcomeName(launch(CompanionMethod::resumeGatewayLaunch, owned.launch)), "localStateChanged");

    // Turned off: the installed agent's group ends, and nothing of the old launch is left either.
    ASSERT_EQ(::kill(-installed, SIGTERM), 0);
    EXPECT_TRUE(gone(installed)) << "the installed agent did not end within a minute of SIGTERM";
    EXPECT_TRUE(launchReleased(launchOperation_));
    EXPECT_FALSE(gatewayAnswers());

    // Started again: the retirement the status offers, then a start of the new version.
    ASSERT_GT(startAgent(), 0);
    const auto before = CompanionLaunchReply::decode(call(CompanionMethod::inspectGatewayLaunch));
    ASSERT_EQ(outcomeName(before), "ok") << sessionLog();
    ASSERT_TRUE(before->intentDigest);
    const auto retired = retireOffered(*Uuid::parse("4B5C6D7E-8F90-4A1B-8C2D-3E4F5A6B7C8D"), *before->intentDigest);
    ASSERT_EQ(outcomeName(retired), "ok") << sessionLog();
    EXPECT_TRUE(retired->completed);
    EXPECT_EQ(retired->disposition, CompanionRetirementDisposition::childExit);
    EXPECT_EQ(retired->launch.phase, CompanionLaunchPhase::available);

    const CompanionLaunchRequest next{2, *Uuid::parse("1F2E3D4C-5B6A-4798-8A9B-0C1D2E3F4A5B"),
                                      retired->launch.selection};
    const auto started = startRunning(next);
    ASSERT_EQ(outcomeName(started), "ok") << sessionLog();
    EXPECT_EQ(started->phase, CompanionLaunchPhase::executionAdmitted) << sessionLog();
    EXPECT_TRUE(awaitGateway());
    EXPECT_EQ(outcomeName(authorize(*Uuid::parse("C3D4E5F6-0718-4293-A4B5-C6D7E8F90A2B"), owned.hostID,
                                    owned.revision)),
              "ok")
        << sessionLog();
}

// An update that lands while a start is under way, 30 to 150 ms into it: the old agent still
// leaves within a minute and nothing of its launch runs on. Each delay is a world of its own.
class AgentUpdateEarlyInAStart : public AgentOwnerRoad, public testing::WithParamInterface<int> {};

TEST_P(AgentUpdateEarlyInAStart, StillEndsTheOldAgent)
{
    const auto initialized = initialize(initialization_);
    ASSERT_EQ(outcomeName(initialized), "ok") << sessionLog();
    const auto inspected = CompanionLaunchReply::decode(call(CompanionMethod::inspectGatewayLaunch));
    ASSERT_EQ(outcomeName(inspected), "ok") << sessionLog();
    const CompanionLaunchRequest request{2, launchOperation_, inspected->selection};
    std::thread starting([&] { (void)startRunning(request); });
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    installNextRelease();
    starting.join();
    ASSERT_FALSE(HasFailure());
    const auto left = agentEnded();
    ASSERT_TRUE(left) << "the agent whose program was replaced during a start did not leave within a minute"
                      << sessionLog();
    EXPECT_EQ(*left, 0) << sessionLog();
    // An update before the start recorded anything leaves no launch, and so no process of one.
    const std::string operation = vantra_ + "/companion/launch/v1/operations/" + launchOperation_.upperText();
    const bool begun = std::filesystem::exists(operation) ||
                       std::filesystem::exists(vantra_ + "/companion/launch/v1/archive/" + launchOperation_.upperText());
    if (begun)
        EXPECT_TRUE(launchReleased(launchOperation_)) << "a process of the launch still runs" << launchFiles() << sessionLog();
    // A child it had spawned has its exit recorded, so the installed agent finds the launch ended.
    // The spawn attempt is recorded before the agent's last check, which an update just then
    // refuses; a child was spawned once the startup log is headed with the launch, just before it.
    std::ifstream startupLog(vantra_ + "/" + std::string(LocalGatewayStartupLog::fileName));
    std::string heading;
    const bool spawned = std::getline(startupLog, heading) &&
                         heading + '\n' == LocalGatewayStartupLog::startupLogHeader(launchOperation_);
    if (spawned)
        EXPECT_TRUE(std::filesystem::is_regular_file(operation + "/" + std::string(Journal::ChildExit::fileName)))
            << "the leaving agent did not record its child's exit" << launchFiles();
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, AgentUpdateEarlyInAStart, testing::Values(30, 90, 150));

// A logout that the session manager lets processes outlive: the desk and the rest of the login
// session end, the agent the session started and its gateway would run on. The agent sees its
// login session end and leaves as on an update: its gateway ended and its exit recorded. The next
// session's desk finds the launch stopped, retires it and starts again.
TEST_F(AgentOwnerRoad, ALogoutThatKeepsProcessesEndsTheAgentAndItsGatewayAndTheNextSessionStartsAgain)
{
    const auto owned = this->owned();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(gatewayAnswers());
    const std::string started = file("package-double-started.json");
    const auto pidAt = started.find("\"pid\":");
    ASSERT_NE(pidAt, std::string::npos) << started;
    const pid_t gateway = std::atoi(started.c_str() + pidAt + 6);
    ASSERT_GT(gateway, 0);
    const std::string operation = vantra_ + "/companion/launch/v1/operations/" + launchOperation_.upperText();

    logout();
    const auto left = agentEnded();
    ASSERT_TRUE(left) << "the agent of the ended session did not leave within a minute" << sessionLog();
    EXPECT_EQ(*left, 0) << sessionLog();
    EXPECT_TRUE(gone(gateway)) << "the gateway the agent started still runs";
    EXPECT_TRUE(std::filesystem::is_regular_file(operation + "/" + std::string(Journal::ChildExit::fileName)))
        << "the leaving agent records its gateway's exit" << sessionLog();
    EXPECT_TRUE(launchReleased(launchOperation_)) << "a process of the old launch still runs";
    EXPECT_FALSE(gatewayAnswers()) << "the old gateway still serves";

    // The next login, in the same boot and home.
    stopSession();
    startSession();
    ASSERT_FALSE(HasFailure());
    const auto status = CompanionLaunchReply::decode(call(CompanionMethod::inspectGatewayLaunch));
    ASSERT_EQ(outcomeName(status), "ok") << sessionLog();
    EXPECT_EQ(status->operationID, launchOperation_);
    EXPECT_EQ(status->phase, CompanionLaunchPhase::stoppedObserved);
    EXPECT_EQ(status->retirement, CompanionRetirementAvailability::ready);
    ASSERT_TRUE(status->intentDigest);
    const auto retired = retireOffered(*Uuid::parse("5C6D7E8F-90A1-4B2C-9D3E-4F5A6B7C8D9E"), *status->intentDigest);
    ASSERT_EQ(outcomeName(retired), "ok") << sessionLog();
    EXPECT_TRUE(retired->completed);
    EXPECT_EQ(retired->disposition, CompanionRetirementDisposition::childExit);
    EXPECT_EQ(retired->launch.phase, CompanionLaunchPhase::available);

    const CompanionLaunchRequest next{2, *Uuid::parse("2A3B4C5D-6E7F-4809-9A1B-2C3D4E5F6A7B"),
                                      retired->launch.selection};
    const auto again = startRunning(next);
    ASSERT_EQ(outcomeName(again), "ok") << sessionLog();
    EXPECT_EQ(again->phase, CompanionLaunchPhase::executionAdmitted) << sessionLog();
    EXPECT_TRUE(awaitGateway());
    EXPECT_EQ(outcomeName(authorize(*Uuid::parse("C3D4E5F6-0718-4293-A4B5-C6D7E8F90A3B"), owned.hostID,
                                    owned.revision)),
              "ok")
        << sessionLog();
}

// The road out of a launch whose gateway or agent has gone, with what the gateway started. Rows:
// how the launch ended (its agent left for an update; the agent and its gateway were killed hard;
// the gateway crashed under its running agent; a logout that keeps processes, after which the
// agent leaves with its session) crossed with who holds the launch's numbers: what the gateway
// had started (nothing; a program in its group; one that leads a session of its own; one that
// daemonised itself; a daemon that also cleared its environment; a setuid-root program of the
// owner's, whose /proc folder is root's; a program whose first thread ended while another runs,
// which its stat reads as a zombie), or, once the gateway had gone, a program of the owner's that
// took the gateway's old pid and left a program in a session, or a group, of that number; or a
// daemon the agent's screen-control program left, which the agent adopted as it adopts what the
// launch leaves. Columns: the owner's act from the agent that serves the desk next (the one still
// running, the next login session's, or the installed one the desk starts): reading the status;
// Stop; Turn Off; Start. Each cell asserts the truth of what runs: after Stop or Turn Off no
// process of the earlier launch runs; at the end at most one launch runs; the status read first
// and last is true of what runs; and the owner's program that holds the old numbers, or the
// screen-control daemon, runs on through every act. Each cell runs on the three roads the agent
// knows a launch by: its numbers and mark; where the agent was handed a control group of its own,
// the launch's own control group; and where it was not but the user's service manager answers,
// the launch's own scope with the manager.
enum class Ended { updated, killedHard, gatewayCrashed, loggedOut };
enum class Started {
    nothing,
    group,
    detached,
    daemon,
    unmarkedDaemon,
    setuid,
    firstThreadEnded,
    sessionTaken,
    groupTaken,
    handsDaemon
};
enum class Act { status, stop, turnOff, start };
enum class Road { numbersAndMark, controlGroup, serviceManager };

struct LaunchEndCell {
    Ended ended;
    Started started;
    Act act;
    Road road = Road::numbersAndMark;
};

std::string cellName(const ::testing::TestParamInfo<LaunchEndCell>& info)
{
    const auto& c = info.param;
    const char* ended[] = {"Updated", "KilledHard", "GatewayCrashed", "LoggedOut"};
    const char* started[] = {"Nothing", "GroupProgram", "DetachedProgram", "DaemonisedProgram",
                             "DaemonWithoutAnEnvironment", "SetuidProgram", "ProgramWhoseFirstThreadEnded",
                             "OldPidTakenAsASession", "OldPidTakenAsAGroup", "ScreenControlDaemon"};
    const char* act[] = {"Status", "Stop", "TurnOff", "Start"};
    const char* road[] = {"", "InAControlGroup_", "InAScope_"};
    return std::string(road[static_cast<int>(c.road)]) + ended[static_cast<int>(c.ended)] + "_"
           + started[static_cast<int>(c.started)] + "_" + act[static_cast<int>(c.act)];
}

class AgentLaunchEndRoad : public AgentOwnerRoad, public ::testing::WithParamInterface<LaunchEndCell> {
protected:
    bool delegatesControlGroup() const override { return GetParam().road == Road::controlGroup; }
    bool asksServiceManager() const override { return GetParam().road == Road::serviceManager; }

    // The control group the kernel keeps `pid` in, below the unified hierarchy's mount.
    static std::string controlGroupOf(pid_t pid)
    {
        std::ifstream cgroups("/proc/" + std::to_string(pid) + "/cgroup");
        for (std::string line; std::getline(cgroups, line);)
            if (line.starts_with("0::"))
                return line.substr(3);
        return {};
    }

    ~AgentLaunchEndRoad() override
    {
        if (bystander_ > 0) {
            ::kill(bystander_, SIGKILL);
            (void)::waitpid(bystander_, nullptr, 0);
        }
    }

    // A program of the owner's takes `pid`, once it is free, for its own: it leads a session of
    // that number (or only a group), leaves a program of the owner's in it that carries no
    // launch's mark, and ends. The left program's pid; 0 where another program took the number
    // first, or where only root could choose a pid.
    pid_t takeNumbersOf(pid_t pid, bool session)
    {
        // Free once the process has gone and, left to the test as subreaper, been reaped.
        test::BoundedWait wait(std::chrono::seconds(30));
        while (::kill(pid, 0) == 0 || errno != ESRCH) {
            (void)::waitpid(pid, nullptr, WNOHANG);
            if (wait.expired()) {
                ADD_FAILURE() << wait.failure("the gateway's pid " + std::to_string(pid) + " free");
                return 0;
            }
            wait.pause(std::chrono::milliseconds(5));
        }
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            return 0;
        const uid_t user = fixture_.user();
        const gid_t group = fixture_.group();
        clone_args arguments{};
        arguments.exit_signal = SIGCHLD;
        arguments.set_tid = reinterpret_cast<std::uint64_t>(&pid);
        arguments.set_tid_size = 1;
        const long taker = ::syscall(SYS_clone3, &arguments, sizeof arguments);
        if (taker == 0) {
            // Only calls that are safe after a fork of a threaded process.
            ::close(report[0]);
            if ((session ? ::setsid() : ::setpgid(0, 0)) < 0 || ::setgroups(0, nullptr) != 0
                || ::setresgid(group, group, group) != 0 || ::setresuid(user, user, user) != 0)
                ::_exit(1);
            const pid_t left = ::fork();
            if (left == 0) {
                char* const noEnvironment[] = {nullptr};
                ::execle("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr), noEnvironment);
                ::_exit(1);
            }
            (void)!::write(report[1], &left, sizeof left);
            ::_exit(left > 0 ? 0 : 1);
        }
        const int error = errno;
        ::close(report[1]);
        pid_t left = 0;
        if (taker > 0) {
            if (::read(report[0], &left, sizeof left) != static_cast<ssize_t>(sizeof left))
                left = 0;
            int status = 0;
            (void)::waitpid(static_cast<pid_t>(taker), &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the taker could not lead pid " << pid << "'s numbers";
        } else if (error != EEXIST && error != EPERM) {
            ADD_FAILURE() << "clone3 with pid " << pid << ": " << std::strerror(error);
        }
        ::close(report[0]);
        return left;
    }

    pid_t bystander_ = 0;

    // The tests' member program where the fixture's user can run it, as a setuid-root copy where
    // `setuid`: beside the home, below folders that are root's alone; nothing where the stage's
    // file system runs no setuid program, and `why` says so.
    std::optional<std::string> stageMember(bool setuid, std::string& why) const
    {
        const std::string folder = runHome_->top() + "/member";
        std::filesystem::create_directories(folder);
        EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
        struct statvfs mounted {};
        if (setuid && (::statvfs(folder.c_str(), &mounted) != 0 || (mounted.f_flag & ST_NOSUID) != 0)) {
            why = folder + " lies on a file system mounted nosuid";
            return std::nullopt;
        }
        const std::string path = folder + (setuid ? "/setuid-member" : "/member");
        std::filesystem::copy_file(PELORIN_LAUNCH_MEMBER, path, std::filesystem::copy_options::overwrite_existing);
        // A change of owner clears the setuid bit: the mode comes after it.
        EXPECT_EQ(::chown(path.c_str(), 0, 0), 0);
        EXPECT_EQ(::chmod(path.c_str(), setuid ? 04755 : 0755), 0);
        return path;
    }

    // How busy the computer was, for a wait's failure.
    static std::string busy() { return " (load " + withoutLineFeed(TestPackage::slurp("/proc/loadavg")) + ")"; }

    // Until the member's first thread has ended while another of its threads runs.
    static bool firstThreadEnded(pid_t pid)
    {
        test::BoundedWait wait(std::chrono::seconds(30));
        while (!(stateOf(pid) == 'Z' && statusOf(pid, "Threads:").value_or(0) > 1)) {
            if (wait.expired()) {
                wait.ranOut("the end of the first thread of " + std::to_string(pid));
                return false;
            }
            wait.pause(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The pid of the daemon the screen-control program left, once it noted it; at most a minute.
    pid_t screenControlDaemon() const
    {
        const std::string noted = runHome_->home() + "/hands-daemon";
        test::BoundedWait wait(std::chrono::seconds(60));
        while (::access(noted.c_str(), F_OK) != 0) {
            if (wait.expired()) {
                ADD_FAILURE() << wait.failure("the daemon the screen-control program notes") << sessionLog();
                return 0;
            }
            wait.pause(std::chrono::milliseconds(20));
        }
        return static_cast<pid_t>(std::stoi(TestPackage::slurp(noted)));
    }

    // The gateway's pid and those of the programs it started, once the double wrote them all.
    std::vector<pid_t> launchProcesses(Started started)
    {
        std::vector<pid_t> pids;
        test::BoundedWait wait(std::chrono::seconds(60));
        for (;;) {
            try {
                pids = {static_cast<pid_t>(nlohmann::json::parse(file("package-double-started.json")).at("pid").get<int>())};
                if (started == Started::nothing)
                    return pids;
                const auto children = nlohmann::json::parse(file("package-double-children.json"));
                for (const auto& [kind, pid] : children.items())
                    pids.push_back(static_cast<pid_t>(pid.get<int>()));
                return pids;
            } catch (const std::exception&) {
            }
            if (wait.expired()) {
                ADD_FAILURE() << wait.failure("the programs the double started, written") << sessionLog();
                return pids;
            }
            wait.pause(std::chrono::milliseconds(20));
        }
    }

    // What one of the process's /proc files holds; empty once it has gone.
    static std::string procFile(pid_t pid, const char* name)
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The state letter of the process's stat, which is its first thread's; 0 once it has gone.
    static char stateOf(pid_t pid)
    {
        const std::string text = procFile(pid, "stat");
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '\0';
    }

    // The number after `label` on its line of the process's status.
    static std::optional<long> statusOf(pid_t pid, const std::string& label)
    {
        std::istringstream in(procFile(pid, "status"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(label, 0) == 0)
                return std::strtol(line.c_str() + label.size(), nullptr, 10);
        return std::nullopt;
    }

    // Some thread of it runs: no zombie, or one whose first thread alone has ended. What was left
    // to the test as their subreaper is reaped here.
    static bool runs(pid_t pid)
    {
        (void)::waitpid(pid, nullptr, WNOHANG);
        const char state = stateOf(pid);
        if (state == 'Z')
            return statusOf(pid, "Threads:").value_or(0) > 1;
        return state != '\0' && state != 'X';
    }

    static std::vector<pid_t> running(const std::vector<pid_t>& pids)
    {
        std::vector<pid_t> found;
        for (const pid_t pid : pids)
            if (runs(pid))
                found.push_back(pid);
        return found;
    }

    // Until none of `pids` runs, at most `seconds`.
    static bool allGone(const std::vector<pid_t>& pids, int seconds)
    {
        test::BoundedWait wait{std::chrono::seconds(seconds)};
        while (!running(pids).empty()) {
            if (wait.expired()) {
                wait.ranOut("the end of every one of the programs");
                return false;
            }
            wait.pause(std::chrono::milliseconds(20));
        }
        return true;
    }

    Expected<CompanionLaunchStatus, CompanionFailure> inspect()
    {
        return CompanionLaunchReply::decode(call(CompanionMethod::inspectGatewayLaunch));
    }

    // The status tells the truth of the earlier launch: ended only once nothing of it runs.
    void expectTrue(const Expected<CompanionLaunchStatus, CompanionFailure>& status, const std::vector<pid_t>& earlier,
                    const char* when)
    {
        ASSERT_EQ(outcomeName(status), "ok") << when << sessionLog();
        const bool anyRuns = !running(earlier).empty();
        if (status->operationID != launchOperation_)
            return;  // retired: another launch, or none
        const bool readsEnded = status->phase == CompanionLaunchPhase::stoppedObserved
                                || status->retirement == CompanionRetirementAvailability::ready;
        EXPECT_NE(readsEnded, anyRuns) << when << ": phase " << wireName(status->phase) << ", retirement "
                                       << wireName(status->retirement) << ", processes of the launch running: "
                                       << running(earlier).size();
    }
};

TEST_P(AgentLaunchEndRoad, TheOwnersActFindsTheTruthAndLeavesNothingStray)
{
    const LaunchEndCell cell = GetParam();
    // What only the launch's control group can know: a program that cleared its environment has
    // no mark, and once the gateway it descends from has gone nothing else ties it to the launch.
    if (cell.road == Road::numbersAndMark && cell.started == Started::unmarkedDaemon
        && cell.ended == Ended::gatewayCrashed)
        GTEST_SKIP() << "without a control group of the launch's, a program that cleared its environment is found "
                        "only while it descends from the gateway";
    const auto initialized = initialize(initialization_);
    ASSERT_EQ(outcomeName(initialized), "ok") << sessionLog();
    std::string unstaged;
    switch (cell.started) {
    case Started::nothing: break;
    case Started::group: setFaults(R"({"children":["group"]})"); break;
    case Started::detached: setFaults(R"({"children":["detached"]})"); break;
    case Started::daemon: setFaults(R"({"children":["daemon"]})"); break;
    case Started::unmarkedDaemon: setFaults(R"({"children":["unmarkedDaemon"]})"); break;
    case Started::setuid: {
        const auto program = stageMember(true, unstaged);
        if (!program)
            GTEST_SKIP() << "no setuid member: " << unstaged;
        setFaults(nlohmann::json{{"children", {"setuid"}}, {"setuidProgram", *program}}.dump());
        break;
    }
    case Started::firstThreadEnded: {
        const auto program = stageMember(false, unstaged);
        ASSERT_TRUE(program);
        setFaults(nlohmann::json{{"children", {"firstThreadEnded"}}, {"memberProgram", *program}}.dump());
        break;
    }
    case Started::sessionTaken:
    case Started::groupTaken: break;
    case Started::handsDaemon:
        TestPackage::put(runHome_->home() + "/hands-fault", "daemon\n", 0644);
        break;
    }
    ASSERT_FALSE(HasFailure());
    const auto owned = this->owned(*initialized);
    ASSERT_FALSE(HasFailure());
    const bool numbersTaken = cell.started == Started::sessionTaken || cell.started == Started::groupTaken;
    const bool gatewayAlone = numbersTaken || cell.started == Started::handsDaemon;
    const std::vector<pid_t> earlier = launchProcesses(gatewayAlone ? Started::nothing : cell.started);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(running(earlier).size(), earlier.size());
    if (cell.road != Road::numbersAndMark) {
        // The road the cell is about: the gateway and what it started are in the launch's own
        // group, or in the group the manager keeps for the launch's scope.
        const std::string mount = test::ControlGroupStage::unifiedMount().value_or("");
        const std::string expected =
            cell.road == Road::controlGroup
                ? controlGroup_->path().substr(mount.size()) + "/launch-" + launchOperation_.lowerText()
                : serviceManager_->groupOf(LocalGatewayLaunchScope::unitName(launchOperation_.lowerText()))
                      .substr(mount.size());
        for (const pid_t pid : earlier)
            ASSERT_EQ(controlGroupOf(pid), expected) << "a process of the launch is outside the launch's keeper";
    }
    if (cell.started == Started::setuid) {
        const pid_t member = earlier.back();
        if (statusOf(member, "NoNewPrivs:").value_or(0) != 0)
            GTEST_SKIP() << "the gateway's programs run with no_new_privs: none of them gains root";
        struct stat folder {};
        ASSERT_EQ(::stat(("/proc/" + std::to_string(member)).c_str(), &folder), 0);
        EXPECT_EQ(folder.st_uid, 0u) << "the setuid member is dumpable";
        std::istringstream users(procFile(member, "status").substr(procFile(member, "status").find("Uid:") + 4));
        uid_t real = 0, effective = 0;
        users >> real >> effective;
        ASSERT_EQ(real, fixture_.user());
        ASSERT_EQ(effective, 0u) << "the setuid member did not become root";
    }
    if (cell.started == Started::firstThreadEnded)
        ASSERT_TRUE(firstThreadEnded(earlier.back()))
            << "the member's first thread had not ended beside a live one within 30 s: state " << stateOf(earlier.back())
            << ", threads " << statusOf(earlier.back(), "Threads:").value_or(0) << busy();
    // The screen-control program's daemon, which the agent adopted; it is no process of the launch.
    pid_t handsDaemon = 0;
    if (cell.started == Started::handsDaemon) {
        handsDaemon = screenControlDaemon();
        ASSERT_GT(handsDaemon, 0);
        // The next agent's screen-control program leaves none.
        std::filesystem::remove(runHome_->home() + "/hands-fault");
        ASSERT_TRUE(runs(handsDaemon));
        std::istringstream stat(procFile(handsDaemon, "stat").substr(procFile(handsDaemon, "stat").rfind(')') + 2));
        char state = 0;
        pid_t parent = 0, group = 0, session = 0;
        stat >> state >> parent >> group >> session;
        ASSERT_EQ(parent, agent_) << "the agent did not adopt the screen-control program's daemon";
        ASSERT_EQ(session, handsDaemon) << "the daemon leads no session of its own";
    }

    if (cell.ended == Ended::updated) {
        installNextRelease();
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(agentEnded()) << "the agent whose program was replaced did not leave" << sessionLog();
        // The leaving agent ends its launch as a whole.
        EXPECT_TRUE(allGone(earlier, 30)) << running(earlier).size() << " processes of the launch outlived its agent";
    } else if (cell.ended == Ended::loggedOut) {
        // A logout that keeps processes: the agent sees its login session end and leaves as on an update.
        logout();
        ASSERT_TRUE(agentEnded()) << "the agent of the ended session did not leave within a minute" << sessionLog();
        EXPECT_TRUE(allGone(earlier, 30)) << running(earlier).size() << " processes of the launch outlived the logout";
    } else if (cell.ended == Ended::killedHard) {
        ASSERT_EQ(::kill(agent_, SIGKILL), 0);
        ASSERT_TRUE(agentEnded());
        if (numbersTaken)
            ASSERT_EQ(::kill(earlier.front(), SIGKILL), 0);
    } else {
        ASSERT_EQ(::kill(earlier.front(), SIGKILL), 0);
    }
    if (numbersTaken) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root may give a program the gateway's old pid";
        bystander_ = takeNumbersOf(earlier.front(), cell.started == Started::sessionTaken);
        ASSERT_FALSE(HasFailure());
        if (bystander_ == 0)
            GTEST_SKIP() << "another program took the gateway's old pid " << earlier.front() << " first";
    }
    // The owner's program that holds the old numbers, and the screen-control program's daemon,
    // run on, whatever the owner does.
    const auto bystanderRuns = [&](const char* when) {
        if (bystander_ > 0)
            EXPECT_TRUE(runs(bystander_)) << "the owner's program in pid " << earlier.front() << "'s "
                                          << (cell.started == Started::sessionTaken ? "session" : "group")
                                          << " was ended " << when;
        if (handsDaemon > 0)
            EXPECT_TRUE(runs(handsDaemon)) << "the screen-control program's daemon " << handsDaemon << " was ended "
                                           << when;
    };

    // The agent that serves next: the one still running, the next login session's, or the
    // installed one the desk starts.
    if (cell.ended == Ended::loggedOut) {
        nextLogin();
        ASSERT_FALSE(HasFailure());
    }
    const bool agentRuns = cell.ended == Ended::gatewayCrashed || cell.ended == Ended::loggedOut;
    const pid_t installed = agentRuns ? agent_ : startAgent();
    ASSERT_GT(installed, 0);
    const auto first = inspect();
    expectTrue(first, earlier, cell.ended == Ended::gatewayCrashed ? "after the gateway crashed" : "after the agent went");
    ASSERT_FALSE(HasFailure());
    bystanderRuns("by the first status");

    switch (cell.act) {
    case Act::status:
        break;
    case Act::stop: {
        ASSERT_TRUE(first->intentDigest);
        const CompanionStopRequest stop{2, CompanionLaunchOwnerAction::stop,
                                        *Uuid::parse("7A6B5C4D-3E2F-4A1B-9C8D-7E6F5A4B3C2D"), launchOperation_,
                                        *first->intentDigest};
        const auto stopped = CompanionStopReply::decode(call(CompanionMethod::retireGatewayLaunch, stop.write().value()));
        ASSERT_EQ(outcomeName(stopped), "ok") << sessionLog();
        EXPECT_TRUE(allGone(earlier, 30)) << running(earlier).size() << " processes of the launch outlived its stop";
        EXPECT_EQ(stopped->launch.retirement, CompanionRetirementAvailability::ready);
        break;
    }
    case Act::turnOff:
        if (agentRuns) {
            ASSERT_EQ(::kill(installed, SIGTERM), 0);
            EXPECT_TRUE(agentEnded()) << "the agent did not end within a minute of SIGTERM";
        } else {
            ASSERT_EQ(::kill(-installed, SIGTERM), 0);
            EXPECT_TRUE(gone(installed)) << "the installed agent did not end within a minute of SIGTERM";
        }
        EXPECT_TRUE(allGone(earlier, 30)) << running(earlier).size() << " processes of the launch outlived Turn Off";
        EXPECT_FALSE(gatewayAnswers()) << "a gateway still serves after Turn Off";
        ASSERT_GT(startAgent(), 0);
        break;
    case Act::start: {
        // The desk's road to a running gateway: the saved request again where its launch runs,
        // else the retirement the status offers and a new start. While the card reads that an
        // earlier start needs a check (what a crashed gateway left still runs) the owner checks
        // again, at most for a minute, until its agent has ended it.
        auto now = first;
        test::BoundedWait wait(std::chrono::seconds(60));
        while (now && now->phase == CompanionLaunchPhase::originalHeld
               && now->retirement == CompanionRetirementAvailability::unavailable && !wait.expired()) {
            wait.pause(std::chrono::milliseconds(50));
            now = inspect();
        }
        if (now && now->phase == CompanionLaunchPhase::originalHeld
            && now->retirement == CompanionRetirementAvailability::unavailable)
            wait.ranOut("the agent's end of what a crashed gateway left");
        ASSERT_EQ(outcomeName(now), "ok") << sessionLog();
        if (now->phase == CompanionLaunchPhase::executionAdmitted) {
            EXPECT_EQ(outcomeName(launch(CompanionMethod::resumeGatewayLaunch, owned.launch)), "ok") << sessionLog();
            break;
        }
        ASSERT_EQ(now->retirement, CompanionRetirementAvailability::ready)
            << "phase " << wireName(now->phase) << ", retirement " << wireName(now->retirement) << " after a minute; "
            << running(earlier).size() << " processes of the launch running" << sessionLog();
        ASSERT_TRUE(now->intentDigest);
        const auto retired = retireOffered(*Uuid::parse("4B5C6D7E-8F90-4A1B-8C2D-3E4F5A6B7C8E"), *now->intentDigest);
        ASSERT_EQ(outcomeName(retired), "ok") << sessionLog();
        EXPECT_TRUE(running(earlier).empty()) << "retired while a process of the launch runs";
        setFaults("");
        const CompanionLaunchRequest next{2, *Uuid::parse("1F2E3D4C-5B6A-4798-8A9B-0C1D2E3F4A5C"),
                                          retired->launch.selection};
        const auto started = startRunning(next);
        ASSERT_EQ(outcomeName(started), "ok") << sessionLog();
        EXPECT_EQ(started->phase, CompanionLaunchPhase::executionAdmitted) << sessionLog();
        EXPECT_TRUE(awaitGateway());
        break;
    }
    }
    bystanderRuns("by the owner's act");
    // At most one launch runs: the earlier one or the new one, never both.
    const auto last = inspect();
    expectTrue(last, earlier, "at the end");
    if (last && last->operationID && *last->operationID != launchOperation_)
        EXPECT_TRUE(running(earlier).empty()) << "the earlier launch runs beside the new one";
    bystanderRuns("at the end");
}

// One suite for each way the agent ended, so that they run side by side.
std::vector<LaunchEndCell> launchEndCells(Ended ended, Road road = Road::numbersAndMark)
{
    std::vector<LaunchEndCell> cells;
    for (const Started started : {Started::nothing, Started::group, Started::detached, Started::daemon,
                                  Started::unmarkedDaemon, Started::setuid, Started::firstThreadEnded,
                                  Started::sessionTaken, Started::groupTaken, Started::handsDaemon})
        for (const Act act : {Act::status, Act::stop, Act::turnOff, Act::start})
            cells.push_back({ended, started, act, road});
    return cells;
}

INSTANTIATE_TEST_SUITE_P(Updated, AgentLaunchEndRoad, ::testing::ValuesIn(launchEndCells(Ended::updated)), cellName);
INSTANTIATE_TEST_SUITE_P(KilledHard, AgentLaunchEndRoad, ::testing::ValuesIn(launchEndCells(Ended::killedHard)),
                         cellName);
INSTANTIATE_TEST_SUITE_P(GatewayCrashed, AgentLaunchEndRoad,
                         ::testing::ValuesIn(launchEndCells(Ended::gatewayCrashed)), cellName);
INSTANTIATE_TEST_SUITE_P(LoggedOut, AgentLaunchEndRoad, ::testing::ValuesIn(launchEndCells(Ended::loggedOut)),
                         cellName);
INSTANTIATE_TEST_SUITE_P(ControlGroupLoggedOut, AgentLaunchEndRoad,
                         ::testing::ValuesIn(launchEndCells(Ended::loggedOut, Road::controlGroup)), cellName);
INSTANTIATE_TEST_SUITE_P(ControlGroupUpdated, AgentLaunchEndRoad,
                         ::testing::ValuesIn(launchEndCells(Ended::updated, Road::controlGroup)), cellName);
INSTANTIATE_TEST_SUITE_P(ControlGroupKilledHard, AgentLaunchEndRoad,
                         ::testing::ValuesIn(launchEndCells(Ended::killedHard, Road::controlGroup)), cellName);
INSTANTIATE_TEST_SUITE_P(ControlGroupGatewayCrashed, AgentLaunchEndRoad,
                         ::testing::ValuesIn(launchEndCells(Ended::gatewayCrashed, Road::controlGroup)), cellName);
INSTANTIATE_TEST_SUITE_P(ServiceManagerLoggedOut, AgentLaunchEndRoad,
                         ::testing::ValuesIn(launchEndCells(Ended::loggedOut, Road::serviceManager)), cellName);
INSTANTIATE_TEST_SUITE_P(ServiceManagerUpdated, AgentLaunchEndRoad,
                         ::testing::ValuesIn(launchEndCells(Ended::updated, Road::serviceManager)), cellName);
INSTANTIATE_TEST_SUITE_P(ServiceManagerKilledHard, AgentLaunchEndRoad,
                         ::testing::ValuesIn(launchEndCells(Ended::killedHard, Road::serviceManager)), cellName);
INSTANTIATE_TEST_SUITE_P(ServiceManagerGatewayCrashed, AgentLaunchEndRoad,
                         ::testing::ValuesIn(launchEndCells(Ended::gatewayCrashed, Road::serviceManager)), cellName);

} // namespace agent_owner_road_test
} // namespace pelorin
