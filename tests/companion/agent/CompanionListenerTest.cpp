// The listener with real processes: an agent running as an ordinary user in an audit session of
// its own, and stand-in desks (copies of a small probe program, one of them the installed desk
// the release manifest lists) that connect from the same or another session, as another user or
// root, from a copy elsewhere or after the installed desk was replaced.

#include "JournalFixture.h"
#include "LaunchOwnerWorld.h"

#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/agent/CompanionListener.h"
#include "companion/protocol/CompanionSocketClient.h"
#include "companion/protocol/CompanionStop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test::JournalFixture;

constexpr uid_t listenerStranger = 54323;

bool startLoginSession(uid_t uid)
{
    const UniqueFd fd(::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC));
    const std::string text = std::to_string(uid);
    return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool dropToUser(uid_t uid, gid_t gid)
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> printedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int exitOf(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

const std::string refused = "failure:closed";
const std::string setupMissing = R"({"schema":2,"error":"setupMissing"})";
const std::string untrusted = R"({"schema":2,"error":"untrustedPeer"})";
const std::string invalidRequest = R"({"error":"invalidRequest","schema":2})";

class CompanionListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!JournalFixture::privileged())
            GTEST_SKIP() << "needs root to run the agent and its desks as an ordinary user in sessions of their own";
        home_ = fixture_.home();
        // The desk's install: readable by everyone, writable by root alone.
        char pattern[] = "/tmp/pelorin-desk-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        install_ = pattern;
        fs::permissions(install_, fs::perms(0755));
        for (const char* name : {"VantraDesktop", "Elsewhere"})
            place(name);
        const UniqueFd desk(::open((install_ / "VantraDesktop").c_str(), O_RDONLY | O_CLOEXEC));
        std::ofstream(install_ / "release-manifest.json")
            << R"({"programs":{"com.lindqvale.vantra.desktop":{"file":"VantraDesktop","sha256":")"
            << Sha256::hexOfFile(desk.get()).value() << R"("}},"schema":1})";
        fs::permissions(install_ / "release-manifest.json", fs::perms(0644));
        // The socket's folder: a short path, as a socket's name is at most 107 bytes.
        char sockets[] = "/tmp/pelorin-sockets-XXXXXX";
        ASSERT_NE(::mkdtemp(sockets), nullptr);
        sockets_ = sockets;
        ASSERT_EQ(::chown(sockets, fixture_.user(), fixture_.group()), 0);
        startSession();
    }

    void TearDown() override
    {
        stopSession();
        if (!install_.empty())
            fs::remove_all(install_);
        if (!sockets_.empty())
            fs::remove_all(sockets_);
        test::killSpawned(home_);
    }

    // A fresh copy of the probe under `name`: a new file, whatever was there.
    void place(const char* name)
    {
        const fs::path fresh = install_ / (std::string(name) + ".new");
        fs::copy_file(PELORIN_DESK_PROBE, fresh, fs::copy_options::overwrite_existing);
        fs::permissions(fresh, fs::perms(0755));
        fs::rename(fresh, install_ / name);
    }

    fs::path socketFolder() const { return sockets_ / ("pelorin-" + std::to_string(fixture_.user())); }

    // The session leader: starts the agent, then runs desks on request, all in its one session.
    void startSession()
    {
        int commands[2], reports[2], ready[2];
        ASSERT_EQ(::pipe2(commands, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(reports, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        std::fflush(nullptr);
        leader_ = ::fork();
        ASSERT_GE(leader_, 0);
        if (leader_ == 0) {
            ::close(commands[1]);
            ::close(reports[0]);
            ::close(ready[0]);
            if (!startLoginSession(fixture_.user()))
                ::_exit(120);
            // The agent serves until the leader closes its end of this pipe.
            int lifetime[2];
            if (::pipe2(lifetime, O_CLOEXEC) != 0)
                ::_exit(120);
            const pid_t agent = ::fork();
            if (agent == 0) {
                ::close(commands[0]);
                ::close(reports[1]);
                ::close(lifetime[1]);
                runAgent(ready[1], lifetime[0]);
            }
            ::close(ready[1]);
            ::close(lifetime[0]);
            serveDesks(commands[0], reports[1], agent, lifetime[1]);
        }
        ::close(commands[0]);
        ::close(reports[1]);
        ::close(ready[1]);
        commands_.reset(commands[1]);
        reports_.reset(reports[0]);
        char claim = 0;
        ASSERT_EQ(::read(ready[0], &claim, 1), 1) << "the agent did not start";
        ::close(ready[0]);
        ASSERT_EQ(claim, 'L') << "the agent did not claim its session";
        socket_ = slurp(fs::path(home_) / "socket-path");
        ASSERT_FALSE(socket_.empty());
    }

    // Ends the agent (the leader closes its pipe) and returns its exit status.
    int stopSession()
    {
        if (leader_ <= 0)
            return -1;
        commands_.reset();
        char status[16] = {};
        const ssize_t n = ::read(reports_.get(), status, sizeof status - 1);
        reports_.reset();
        exitOf(std::exchange(leader_, -1));
        return n > 0 ? std::atoi(status) : -1;
    }

    // In the agent's process: the listener over a world of its own, serving until its leader goes.
    [[noreturn]] void runAgent(int ready, int leaderGone)
    {
        if (!dropToUser(fixture_.user(), fixture_.group()))
            ::_exit(121);
        ::umask(077);
        test::LaunchOwnerWorld world(fixture_.state());
        CompanionListener::Parts parts;
        parts.launch = world.dependencies();
        parts.deskRequirement = [manifest = install_ / "release-manifest.json"] {
            return CompanionTrust::requirement(CompanionPeer::desktopApp, manifest);
        };
        parts.place.runtimeRoot = sockets_ / "no-runtime";
        parts.place.temporaryRoot = sockets_;
        CompanionListener listener(fixture_.state(), std::move(parts));
        const auto claim = listener.claim();
        if (claim == CompanionListener::Claim::listening)
            std::ofstream(fs::path(home_) / "socket-path") << listener.socketPath().string();
        const char byte = claim == CompanionListener::Claim::listening ? 'L' : 'F';
        if (::write(ready, &byte, 1) != 1 || claim != CompanionListener::Claim::listening)
            ::_exit(122);
        std::thread loop([&] { listener.run(); });
        char ignored = 0;
        while (::read(leaderGone, &ignored, 1) > 0) {
        }
        listener.stop();
        loop.join();
        ::_exit(0);
    }

    // In the leader: each command line is "<uid or root> <program> <output> <argument>..."; it
    // runs the desk to its end and reports its status. At the end it reports the agent's.
    [[noreturn]] void serveDesks(int commands, int reports, pid_t agent, int lifetime)
    {
        FILE* in = ::fdopen(commands, "r");
        char* line = nullptr;
        std::size_t size = 0;
        while (in && ::getline(&line, &size, in) > 0) {
            std::istringstream words(line);
            std::string user, program, output;
            words >> user >> program >> output;
            std::vector<std::string> arguments{program};
            for (std::string word; words >> word;)
                arguments.push_back(word);
            const pid_t desk = ::fork();
            if (desk == 0)
                runDesk(user, output, arguments);
            const std::string status = std::to_string(exitOf(desk)) + "\n";
            if (::write(reports, status.data(), status.size()) < 0)
                break;
        }
        ::close(lifetime);
        const std::string status = std::to_string(exitOf(agent)) + "\n";
        [[maybe_unused]] const auto written = ::write(reports, status.data(), status.size());
        ::_exit(0);
    }

    [[noreturn]] void runDesk(const std::string& user, const std::string& output,
                              const std::vector<std::string>& arguments)
    {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || ::dup2(out, 1) != 1)
            ::_exit(123);
        if (user != "root") {
            const auto uid = static_cast<uid_t>(std::stoul(user));
            if (!dropToUser(uid, uid == fixture_.user() ? fixture_.group() : uid))
                ::_exit(124);
        }
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(125);
    }

    // A desk in the agent's session; its printed lines.
    std::vector<std::string> deskInSession(const std::string& user, const char* program,
                                           const std::vector<std::string>& steps,
                                           const std::function<void()>& meanwhile = {})
    {
        const fs::path output = install_ / ("out-" + std::to_string(++desks_));
        std::string command = user + " " + (install_ / program).string() + " " + output.string() + " " + socket_;
        for (const auto& step : steps)
            command += " " + step;
        command += "\n";
        EXPECT_EQ(::write(commands_.get(), command.data(), command.size()), static_cast<ssize_t>(command.size()));
        if (meanwhile)
            meanwhile();
        char status[16] = {};
        EXPECT_GT(::read(reports_.get(), status, sizeof status - 1), 0);
        EXPECT_EQ(std::atoi(status), 0) << "desk status";
        return printedLines(slurp(output));
    }

    // Until the running desk has printed its first line.
    void awaitOutput()
    {
        while (slurp(install_ / ("out-" + std::to_string(desks_))).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // A desk outside the agent's session: in no session, or in a new one of its own.
    std::vector<std::string> deskOutside(bool ownSession, const std::vector<std::string>& steps)
    {
        const fs::path output = install_ / ("out-" + std::to_string(++desks_));
        std::vector<std::string> arguments{(install_ / "VantraDesktop").string(), socket_};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        std::fflush(nullptr);
        const pid_t desk = ::fork();
        if (desk == 0) {
            if (ownSession && !startLoginSession(fixture_.user()))
                ::_exit(120);
            runDesk(std::to_string(fixture_.user()), output.string(), arguments);
        }
        EXPECT_EQ(exitOf(desk), 0);
        return printedLines(slurp(output));
    }

    JournalFixture fixture_;
    std::string home_;
    fs::path install_;
    fs::path sockets_;
    std::string socket_;
    pid_t leader_ = -1;
    UniqueFd commands_, reports_;
    int desks_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(CompanionListenerTest, OnlyTheInstalledDeskOfTheSameUserAndSessionIsServed)
{
    const std::string user = std::to_string(fixture_.user());
    // The same session and user, the installed desk: served, and the inspection finds no setup.
    EXPECT_EQ(deskInSession(user, "VantraDesktop", {"call:0:"}), Lines{setupMissing});
    // Every other peer is closed without an answer.
    EXPECT_EQ(deskOutside(true, {"call:0:"}), Lines{refused}) << "another session";
    EXPECT_EQ(deskOutside(false, {"call:0:"}), Lines{refused}) << "no session";
    EXPECT_EQ(deskInSession("root", "VantraDesktop", {"call:0:"}), Lines{refused}) << "root";
    EXPECT_EQ(deskInSession(user, "Elsewhere", {"call:0:"}), Lines{refused}) << "a copy of the desk elsewhere";

    // The installed desk replaced while a desk of the old one was starting: refused.
    const fs::path go = install_ / "go";
    EXPECT_EQ(deskInSession(user, "VantraDesktop", {"say:started", "await:" + go.string(), "call:0:"},
                            [&] {
                                awaitOutput();
                                place("VantraDesktop");
                                std::ofstream{go};
                            }),
              (Lines{"started", refused}))
        << "a desk replaced after its start";

    // Another user, even once the folders let it reach the socket.
    fs::permissions(sockets_, fs::perms(0711));
    fs::permissions(socketFolder(), fs::perms(0711));
    fs::permissions(socket_, fs::perms(0666));
    EXPECT_EQ(deskInSession(std::to_string(listenerStranger), "VantraDesktop", {"call:0:"}), Lines{refused})
        << "another user";

    EXPECT_EQ(stopSession(), 0) << "the agent ends cleanly";
}

TEST_F(CompanionListenerTest, AnAdmittedDeskLosesItsTrustWhenTheInstalledDeskIsReplaced)
{
    const fs::path go = install_ / "go";
    EXPECT_EQ(deskInSession(std::to_string(fixture_.user()), "VantraDesktop",
                            {"call:0:", "await:" + go.string(), "call:0:"},
                            [&] {
                                // Admitted once its first answer is printed.
                                awaitOutput();
                                place("VantraDesktop");
                                std::ofstream{go};
                            }),
              (Lines{setupMissing, untrusted}));
}

TEST_F(CompanionListenerTest, BadDatagramsAndGonePeersLeaveTheAgentServing)
{
    const std::string user = std::to_string(fixture_.user());
    CompanionStopRequest stop;
    stop.stopID = *Uuid::parse("22222222-2222-2222-2222-222222222222");
    stop.originalOperationID = *Uuid::parse("11111111-1111-1111-1111-111111111111");
    stop.originalIntentDigest = std::string(64, 'e');

    EXPECT_EQ(deskInSession(user, "VantraDesktop",
                            {"big:3:70000", "call:42:", "call:0:{}", "big:1:70000", "call:0:"}),
              (Lines{invalidRequest, invalidRequest, R"({"schema":2,"error":"invalidRequest"})",
                     R"({"schema":2,"error":"invalidRequest"})", setupMissing}))
        << "a cut datagram, an unknown method, a document where none belongs";

    // Desks that leave with their requests running: the replies go nowhere, and without SIGPIPE.
    for (int i = 0; i < 3; ++i)
        deskInSession(user, "VantraDesktop", {"send:5:" + stop.write().value(), "send:2:", "send:0:"});
    EXPECT_EQ(deskInSession(user, "VantraDesktop", {"call:0:"}), Lines{setupMissing});
    EXPECT_EQ(stopSession(), 0) << "the agent ends cleanly";
}

// ---- the desk updated while its agent runs ---------------------------------------------------------

// The installed agent replaced on disk while the old one serves: the old one leaves by itself,
// taking its socket away, so that the desk finds nobody, turning the service off has nothing to end
// and the next start claims the session for the installed agent.
TEST(CompanionListenerUpdate, AnAgentWhoseInstalledProgramIsReplacedLeavesForTheNewOne)
{
    char pattern[] = "/tmp/pelorin-update-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directory(root / "bin");
    const fs::path program = root / "bin" / "PelorinCompanionAgent";
    std::ofstream(program) << "the release that runs";
    struct stat running {};
    ASSERT_EQ(::stat(program.c_str(), &running), 0);
    CompanionListener::Parts parts;
    parts.place.runtimeRoot = root / "no-runtime";
    parts.place.temporaryRoot = root;
    parts.program = CompanionListener::Parts::Program{program, running.st_dev, running.st_ino};

    auto old = std::make_unique<CompanionListener>(LocalGatewayState{root}, parts);
    ASSERT_EQ(old->claim(7), CompanionListener::Claim::listening);
    const fs::path socket = old->socketPath();
    std::promise<void> left;
    std::thread loop([&] {
        old->run();
        left.set_value();
    });
    auto leaving = left.get_future();

    // Another file of the install changing is no update of the agent.
    std::ofstream(root / "bin" / "release-manifest.json") << "{}";
    EXPECT_EQ(leaving.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "left while its program was still installed";
    EXPECT_TRUE(CompanionSocketClient::connect(socket)) << "serving";

    // The update: a new file renamed over the installed one, as a package manager does.
    std::ofstream(root / "bin" / ".PelorinCompanionAgent.new") << "the release installed";
    fs::rename(root / "bin" / ".PelorinCompanionAgent.new", program);
    const bool gone = leaving.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!gone)
        old->stop();
    loop.join();
    EXPECT_TRUE(gone) << "the agent did not leave after its program was replaced";
    // The desk's next call finds nobody listening, which is what makes it start the installed agent.
    EXPECT_FALSE(fs::exists(socket)) << "its socket was left behind";
    EXPECT_FALSE(CompanionSocketClient::connect(socket));

    // The installed agent's start claims the session the old one held, even before the old
    // process has ended: the session's lock went with the socket.
    struct stat installed {};
    ASSERT_EQ(::stat(program.c_str(), &installed), 0);
    parts.program = CompanionListener::Parts::Program{program, installed.st_dev, installed.st_ino};
    CompanionListener next(LocalGatewayState{root}, parts);
    EXPECT_EQ(next.claim(7), CompanionListener::Claim::listening);
    old.reset();
    EXPECT_TRUE(CompanionSocketClient::connect(socket)) << "the installed agent serves";
    fs::remove_all(root);
}

// ---- one agent per session ----------------------------------------------------------------------

// A folder of its own for the sessions' sockets, with no runtime folder beside it.
fs::path claimRoot()
{
    char pattern[] = "/tmp/pelorin-claim-XXXXXX";
    return ::mkdtemp(pattern) ? fs::path(pattern) : fs::path();
}

CompanionListener::Parts claimParts(const fs::path& root)
{
    CompanionListener::Parts parts;
    parts.place.runtimeRoot = root / "no-runtime";
    parts.place.temporaryRoot = root;
    return parts;
}

TEST(CompanionListenerClaim, AClaimThatFailsSaysWhy)
{
    const fs::path root = claimRoot();
    ASSERT_FALSE(root.empty());
    const CompanionListener::Parts parts = claimParts(root);
    {
        // A process outside any login session, as one started without a desktop login.
        CompanionListener listener(LocalGatewayState{root}, parts);
        EXPECT_EQ(listener.claim(0xFFFFFFFFu), CompanionListener::Claim::failed);
        EXPECT_NE(listener.claimFailure().find("no login session"), std::string::npos) << listener.claimFailure();
    }
    {
        // The socket folder's place is a file.
        std::ofstream(root / "blocked") << "x";
        CompanionListener::Parts blocked = parts;
        blocked.place.runtimeRoot = root / "blocked";
        blocked.place.temporaryRoot = root / "blocked";
        CompanionListener listener(LocalGatewayState{root}, blocked);
        EXPECT_EQ(listener.claim(7), CompanionListener::Claim::failed);
        EXPECT_NE(listener.claimFailure().find("socket folder"), std::string::npos) << listener.claimFailure();
        // The folders it looks in, not a variable it never reads.
        EXPECT_NE(listener.claimFailure().find((root / "blocked" / std::to_string(::geteuid())).string()),
                  std::string::npos)
            << listener.claimFailure();
        EXPECT_EQ(listener.claimFailure().find("XDG_RUNTIME_DIR"), std::string::npos) << listener.claimFailure();
    }
    {
        CompanionListener listener(LocalGatewayState{root}, parts);
        EXPECT_EQ(listener.claim(7), CompanionListener::Claim::listening);
        EXPECT_TRUE(listener.claimFailure().empty());
    }
    fs::remove_all(root);
}

TEST(CompanionListenerClaim, OneAgentPerSessionAndOnlyItRemovesAStaleSocket)
{
    const fs::path root = claimRoot();
    ASSERT_FALSE(root.empty());
    const CompanionListener::Parts parts = claimParts(root);
    const fs::path folder = root / ("pelorin-" + std::to_string(::geteuid()));
    const fs::path socket = folder / CompanionSocketPlace::socketName(7);
    {
        CompanionListener first(LocalGatewayState{root}, parts);
        ASSERT_EQ(first.claim(7), CompanionListener::Claim::listening);
        EXPECT_EQ(first.socketPath(), socket);
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));

        CompanionListener second(LocalGatewayState{root}, parts);
        EXPECT_EQ(second.claim(7), CompanionListener::Claim::alreadyServed);
        EXPECT_TRUE(fs::is_socket(socket)) << "the holder's socket stays";

        CompanionListener otherSession(LocalGatewayState{root}, parts);
        EXPECT_EQ(otherSession.claim(8), CompanionListener::Claim::listening);
    }
    // The first agent is gone and left its socket: the next one takes its place.
    ASSERT_TRUE(fs::is_socket(socket));
    {
        CompanionListener next(LocalGatewayState{root}, parts);
        EXPECT_EQ(next.claim(7), CompanionListener::Claim::listening);
        EXPECT_TRUE(CompanionSocketClient::connect(socket)) << "bound anew";
    }
    // Something else at the socket's name is not the agent's to remove.
    fs::remove(socket);
    std::ofstream(socket) << "not a socket";
    {
        CompanionListener blocked(LocalGatewayState{root}, parts);
        EXPECT_EQ(blocked.claim(7), CompanionListener::Claim::failed);
        EXPECT_EQ(slurp(socket), "not a socket");
    }
    // A folder others may enter is refused, not repaired.
    fs::permissions(folder, fs::perms(0755));
    {
        CompanionListener unsafe(LocalGatewayState{root}, parts);
        EXPECT_EQ(unsafe.claim(9), CompanionListener::Claim::failed);
    }
    // No session: nothing to serve.
    {
        CompanionListener none(LocalGatewayState{root}, parts);
        EXPECT_EQ(none.claim(0xffffffffu), CompanionListener::Claim::failed);
    }
    fs::remove_all(root);
}

} // namespace
} // namespace pelorin
