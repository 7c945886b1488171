// The desk's whole road through the real agent: the test build of the agent, installed in a test
// package whose gateway is the package double, serves its session's socket; a stand-in desk (the
// probe, installed as the desk the release manifest lists) initializes the gateway's home, starts
// its launch, becomes its local owner and rotates the owner token. Both run as the fixture's
// unprivileged user in one audit session of their own. The test is the desk's mind: it writes
// each request from the replies before it, and checks them against what the state directory and
// the double's request log show.

#include "AgentProcess.h"
#include "JournalFixture.h"
#include "RunHome.h"
#include "TestPackage.h"

#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/protocol/CompanionInitialization.h"
#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionOwnerReply.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionRotation.h"
#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/linux/KernelPeerFacts.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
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

class AgentOwnerRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!JournalFixture::privileged())
            GTEST_SKIP() << "needs root to run the agent and its desk as another user in an audit session of their own";
        runHome_ = std::make_unique<RunHome>("ar");
        vantra_ = runHome_->home() + "/.tessary/vantra";
        package_ = std::make_unique<TestPackage>(fixture_.home());
        package_->usePackageDouble();
        // The probe is the installed desk: its digest is the release manifest's.
        package_->desktop = TestPackage::slurp(PELORIN_DESK_PROBE);
        package_->write();
        fixture_.giveBack();
        // The agent, the desk and what the agent starts come back to the test when the session's
        // leader ends, so that the test reaps them all.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        adopting_ = true;
        startSession();
    }

    void TearDown() override
    {
        desk_.kill();
        if (agent_ > 0) {
            ::kill(agent_, SIGKILL);
            ::waitpid(agent_, nullptr, 0);
        }
        if (session_)
            endSession();
        if (adopting_)
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        if (session_) {
            if (const auto folder = CompanionSocketPlace{}.folder(fixture_.user(), false)) {
                std::filesystem::remove(*folder / CompanionSocketPlace::socketName(*session_));
                std::filesystem::remove(*folder / CompanionSocketPlace::lockName(*session_));
            }
        }
        runHome_.reset();
    }

    // The leader writes the audit session, starts the agent (service mode) and the desk in it and
    // ends; the desk reads its steps from the test and finds the socket as a desk does.
    void startSession()
    {
        int report[2], in[2], out[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const std::string log = runHome_->top() + "/session.log";
        const int sessionLogFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(sessionLogFile, 0);
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(nothing, 0);
        std::fflush(nullptr);
        const pid_t leader = ::fork();
        ASSERT_GE(leader, 0);
        if (leader == 0) {
            const std::string user = std::to_string(fixture_.user());
            const int loginuid = ::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
            if (loginuid < 0 || ::write(loginuid, user.data(), user.size()) != static_cast<ssize_t>(user.size()))
                ::_exit(125);
            ::close(loginuid);
            const auto session = ownAuditSession();
            if (!session)
                ::_exit(125);
            const pid_t agent = spawn(package_->agentPath(), {}, nothing, nothing, sessionLogFile,
                                      {"PELORIN_TEST_FIXTURE_HOME=" + runHome_->home(),
                                       "PELORIN_TEST_GATE_BUDGET_MS=20000"});
            const pid_t desk = spawn(package_->root() + "/bin/VantraDesktop", {"-", "connect", "stdin"}, in[0], out[1],
                                     sessionLogFile, {});
            const std::string line =
                std::to_string(agent) + " " + std::to_string(desk) + " " + std::to_string(*session) + "\n";
            ::_exit(agent > 0 && desk > 0 && ::write(report[1], line.data(), line.size()) > 0 ? 0 : 126);
        }
        ::close(report[1]);
        ::close(in[0]);
        ::close(out[1]);
        ::close(sessionLogFile);
        ::close(nothing);
        int status = 0;
        ASSERT_EQ(::waitpid(leader, &status, 0), leader);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 125)
            GTEST_SKIP() << "no audit session of its own for the agent";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        char text[64] = {};
        ASSERT_GT(::read(report[0], text, sizeof text - 1), 0);
        ::close(report[0]);
        pid_t desk = -1;
        unsigned long session = 0;
        ASSERT_EQ(std::sscanf(text, "%d %d %lu", &agent_, &desk, &session), 3);
        session_ = static_cast<std::uint32_t>(session);
        desk_.pid = desk;
        desk_.input = UniqueFd(in[1]);
        desk_.output = UniqueFd(out[0]);
        ASSERT_EQ(desk_.line(), "connected") << sessionLog();
    }

    // In the leader: one program as the fixture's user, in the home, with only PATH and `extra`.
    pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, int in, int out, int err,
                const std::vector<std::string>& extra)
    {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        if (::dup2(in, 0) != 0 || ::dup2(out, 1) != 1 || ::dup2(err, 2) != 2)
            ::_exit(121);
        if (::setgroups(0, nullptr) != 0 || ::setgid(fixture_.group()) != 0
            || ::setresuid(fixture_.user(), fixture_.user(), fixture_.user()) != 0
            || ::chdir(runHome_->home().c_str()) != 0)
            ::_exit(120);
        ::clearenv();
        ::setenv("PATH", "/usr/bin:/bin", 1);
        for (const auto& entry : extra)
            ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }

    // Ends what the session left with the test, the gateway and the screen-control program
    // included: every child of the test still in the session's audit session.
    void endSession()
    {
        for (int pass = 0; pass < 50; ++pass) {
            std::vector<pid_t> found;
            if (DIR* proc = ::opendir("/proc")) {
                while (const dirent* entry = ::readdir(proc)) {
                    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
                    if (pid > 0 && parentOf(pid) == ::getpid() && sessionOf(pid) == session_)
                        found.push_back(pid);
                }
                ::closedir(proc);
            }
            if (found.empty())
                return;
            for (const pid_t pid : found)
                ::kill(pid, SIGKILL);
            for (const pid_t pid : found)
                ::waitpid(pid, nullptr, 0);
        }
    }

    static pid_t parentOf(pid_t pid)
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("PPid:", 0) == 0)
                return static_cast<pid_t>(std::atoi(line.c_str() + 5));
        return -1;
    }

    static std::optional<std::uint32_t> sessionOf(pid_t pid)
    {
        return kernelAuditSession(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/sessionid").c_str());
    }

    // What the agent, the desk and the gateway wrote, for a failure's message.
    std::string sessionLog() const
    {
        std::string text;
        for (const std::string& path : {runHome_->top() + "/session.log", vantra_ + "/gateway-startup.log",
                                       vantra_ + "/package-double-credentials.log"}) {
            try {
                text += "\n--- " + path + "\n" + TestPackage::slurp(path);
            } catch (const std::exception&) {
                text += "\n--- no " + path;
            }
        }
        return text;
    }

    // One request of the desk and the reply's document.
    std::string call(CompanionMethod method, const std::string& document = {})
    {
        EXPECT_TRUE(desk_.say("call:" + std::to_string(static_cast<std::uint32_t>(method)) + ":" + document));
        return desk_.line();
    }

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
        auto status = launch(CompanionMethod::startGateway, road.launch);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (status && status->phase == CompanionLaunchPhase::preparing && std::chrono::steady_clock::now() < until)
            status = launch(CompanionMethod::resumeGatewayLaunch, road.launch);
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
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < until) {
            const std::string answer = test::socketExchange(
                vantra_ + "/local-gateway.sock", "GET /v1/probe HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
            if (answer.rfind("HTTP/1.1 401 ", 0) == 0)
                return true;
            ::usleep(20'000);
        }
        ADD_FAILURE() << "the gateway never answered on its socket";
        return false;
    }

    std::string file(const std::string& name) const { return TestPackage::slurp(vantra_ + "/" + name); }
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

    JournalFixture fixture_;  // the user, the group, and the folder the install lies in
    std::unique_ptr<RunHome> runHome_;
    std::string vantra_;
    std::unique_ptr<TestPackage> package_;
    bool adopting_ = false;
    pid_t agent_ = -1;
    std::optional<std::uint32_t> session_;
    AgentProcess desk_;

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

} // namespace agent_owner_road_test
} // namespace pelorin
