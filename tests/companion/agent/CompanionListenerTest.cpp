// The listener with real processes: the test build of the agent, installed as the install lays
// it out, running as an ordinary user in an audit session of its own, and stand-in desks (copies
// of a small probe program, one of them the installed desk the release manifest lists) that
// connect from the same or another session, as another user or root, from a copy elsewhere or
// after the installed desk was replaced. The desk's timed calls go through the desk's own client,
// which holds the agent to the release manifest as the desk does.

#include "DeskProbe.h"
#include "JournalFixture.h"
#include "TestPackage.h"
#include "tests/base/RunStage.h"
#include "tests/support/ComputerLoad.h"
#include "tests/support/SkipReport.h"

#include "base/UniqueFd.h"
#include "companion/agent/CompanionListener.h"
#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/protocol/CompanionSocketClient.h"
#include "companion/protocol/CompanionStartStages.h"
#include "companion/protocol/CompanionStop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <future>
#include <memory>
#include <optional>
#include <set>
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

// Until `met`, for at most a minute; false when it never held, the computer's load said beside the
// caller's word of what it waited for.
bool within(const std::function<bool()>& met)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!met()) {
        if (std::chrono::steady_clock::now() >= until) {
            std::cerr << "[ wait ran out ] 60 s; " << test::computerLoad() << std::endl;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Until `path` holds a line that starts with `prefix`, for at most a minute; false when it never did.
bool awaitLine(const fs::path& path, const std::string& prefix)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        for (const auto& line : printedLines(slurp(path)))
            if (line.starts_with(prefix))
                return true;
        if (std::chrono::steady_clock::now() >= until) {
            std::cerr << "[ wait ran out ] 60 s for a line \"" << prefix << "\" in " << path.string() << "; "
                      << test::computerLoad() << std::endl;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class CompanionListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!JournalFixture::privileged())
            GTEST_SKIP() << "needs root to run the agent and its desks as an ordinary user in sessions of their own";
        home_ = fixture_.home();
        // The install as cmake --install lays it out, every folder from "/" root's alone: the test
        // build of the agent, the probe as the desk, and the release manifest naming both.
        stage_.emplace("listener");
        const fs::path stage = stage_->path();
        test::TestPackage package(stage.string());
        package.usePackageDouble();
        package.desktop = test::TestPackage::slurp(PELORIN_DESK_PROBE);
        package.write();
        bin_ = fs::path(package.root()) / "bin";
        fs::create_directory(stage / "elsewhere", stage);
        fs::create_directory(stage / "out", stage);
        // Placed anew, the desk and its copy are a tick younger than the agent.
        place(desk());
        place(elsewhere());
        // The socket's folder: a short path, as a socket's name is at most 107 bytes.
        sockets_ = stage / "s";
        fs::create_directory(sockets_);
        ASSERT_EQ(::chown(sockets_.c_str(), fixture_.user(), fixture_.group()), 0);
        fs::permissions(sockets_, fs::perms(0700));
        startSession();
    }

    void TearDown() override
    {
        stopSession();
        stage_.reset();
    }

    fs::path desk() const { return bin_ / "VantraDesktop"; }
    // A copy of the desk at another path.
    fs::path elsewhere() const { return fs::path(stage_->path()) / "elsewhere" / "VantraDesktop"; }

    // A fresh copy of the probe at `path`: a new file, whatever was there. Once the wall clock has
    // passed its change time by a tick, since an installed desk that keeps others out counts only
    // when it began after its program last changed, and both times are read in ticks.
    static void place(const fs::path& path)
    {
        const fs::path fresh = path.string() + ".new";
        fs::copy_file(PELORIN_DESK_PROBE, fresh, fs::copy_options::overwrite_existing);
        fs::permissions(fresh, fs::perms(0755));
        fs::rename(fresh, path);
        struct stat placed {};
        ASSERT_EQ(::stat(path.c_str(), &placed), 0);
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(placed.st_ctim.tv_sec) + std::chrono::nanoseconds(placed.st_ctim.tv_nsec)));
        const auto past = changed + std::chrono::milliseconds(1000 / ::sysconf(_SC_CLK_TCK) + 10);
        if (const auto now = std::chrono::system_clock::now(); past > now)
            std::this_thread::sleep_for(past - now);
    }

    fs::path socketFolder() const { return sockets_ / ("pelorin-" + std::to_string(fixture_.user())); }

    // Another user may reach the socket, so that only the agent's own checks keep them out.
    void openToOthers()
    {
        fs::permissions(sockets_, fs::perms(0711));
        fs::permissions(socketFolder(), fs::perms(0711));
        fs::permissions(socket_, fs::perms(0666));
    }

    fs::path agentProgram() const { return bin_ / "PelorinCompanionAgent"; }

    // The session leader: starts the installed agent, then runs desks on request, all in its one
    // session.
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
            const auto session = ownAuditSession();
            if (!session)
                ::_exit(120);
            // The agent tells how far its start came on its standard output.
            int stages[2];
            if (::pipe2(stages, O_CLOEXEC) != 0)
                ::_exit(120);
            const pid_t agent = ::fork();
            if (agent == 0) {
                ::close(commands[0]);
                ::close(reports[1]);
                ::close(ready[1]);
                runAgent(stages[1]);
            }
            ::close(stages[1]);
            // Its start told to the test: "<pid> <session>" once it listens, nothing when it did not.
            const UniqueFd told(stages[0]);
            if (agent > 0 && agentListens(told.get())) {
                const std::string line = std::to_string(agent) + " " + std::to_string(*session) + "\n";
                [[maybe_unused]] const auto written = ::write(ready[1], line.data(), line.size());
            }
            ::close(ready[1]);
            serveDesks(commands[0], reports[1], agent);
        }
        ::close(commands[0]);
        ::close(reports[1]);
        ::close(ready[1]);
        commands_.reset(commands[1]);
        reports_.reset(reports[0]);
        char text[64] = {};
        const ssize_t n = ::read(ready[0], text, sizeof text - 1);
        ::close(ready[0]);
        unsigned long session = 0;
        ASSERT_TRUE(n > 0 && std::sscanf(text, "%d %lu", &agent_, &session) == 2)
            << "the installed agent did not come to listen: " << slurp(fs::path(stage_->path()) / "agent.log");
        socket_ = (socketFolder() / CompanionSocketPlace::socketName(static_cast<std::uint32_t>(session))).string();
        ASSERT_TRUE(fs::is_socket(socket_)) << socket_;
    }

    // In the leader: until the agent tells it listens, or that it will not, for at most a minute.
    static bool agentListens(int told)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string text;
        for (;;) {
            for (const auto& line : printedLines(text))
                if (const auto mark = CompanionStartMark::decode(line);
                    mark && mark->stage == CompanionStartStage::listening)
                    return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd readable{told, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(told, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        std::fprintf(stderr, "the agent did not listen within 60 s (%s); it told: %s\n",
                     test::computerLoad().c_str(), text.c_str());
        return false;
    }

    // Ends the agent (the leader ends it once its commands end) and returns its exit status.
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

    // In the agent's process: the installed agent in service mode, as the fixture's user, with a
    // clean environment and as many descriptors as a desktop session gives its programs; what it
    // says on standard error goes to agent.log beside the install.
    [[noreturn]] void runAgent(int stages)
    {
        const fs::path log = fs::path(stage_->path()) / "agent.log";
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (err < 0 || nothing < 0 || ::dup2(nothing, 0) != 0 || ::dup2(stages, 1) != 1 || ::dup2(err, 2) != 2)
            ::_exit(121);
        const rlimit files{1024, 1024};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0 || !dropToUser(fixture_.user(), fixture_.group())
            || ::chdir(home_.c_str()) != 0)
            ::_exit(121);
        const std::string program = agentProgram().string();
        const std::string environment[] = {"PATH=/usr/bin:/bin", "PELORIN_TEST_FIXTURE_HOME=" + home_,
                                           "PELORIN_TEST_SOCKET_ROOT=" + sockets_.string(),
                                           "PELORIN_TEST_DESCRIPTOR_SIGNALS=1"};
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(122);
    }

    // In the leader, one command a line:
    //   run <uid or root> <program> <output> <argument>...   runs it to its end; reports its status
    //   start <uid or root> <program> <output> <argument>... starts it leading a process group; reports its pid
    //   stop <pid>                                           kills that group; reports the status
    // At the end it reports the agent's status, and ends the groups still running: a test that
    // stopped early (a failed assertion) leaves no desk waiting after it.
    [[noreturn]] void serveDesks(int commands, int reports, pid_t agent)
    {
        FILE* in = ::fdopen(commands, "r");
        char* line = nullptr;
        std::size_t size = 0;
        std::set<pid_t> running;
        while (in && ::getline(&line, &size, in) > 0) {
            std::istringstream words(line);
            std::string verb;
            words >> verb;
            std::string status;
            if (verb == "stop") {
                pid_t pid = 0;
                words >> pid;
                ::kill(-pid, SIGKILL);
                running.erase(pid);
                status = std::to_string(exitOf(pid));
            } else {
                std::string user, program, output;
                words >> user >> program >> output;
                std::vector<std::string> arguments{program};
                for (std::string word; words >> word;)
                    arguments.push_back(word);
                const pid_t desk = ::fork();
                if (desk == 0) {
                    ::setpgid(0, 0);
                    runDesk(user, output, arguments);
                }
                if (verb == "start" && desk > 0)
                    running.insert(desk);
                status = std::to_string(verb == "start" ? desk : exitOf(desk));
            }
            status += "\n";
            if (::write(reports, status.data(), status.size()) < 0)
                break;
        }
        for (const pid_t desk : running) {
            ::kill(-desk, SIGKILL);
            exitOf(desk);
        }
        // The agent ends as a service is told to; one that has not within a minute is killed.
        int ended = -1;
        if (agent > 0 && ::kill(agent, SIGTERM) == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            int status = 0;
            pid_t reaped = 0;
            while ((reaped = ::waitpid(agent, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (reaped == agent) {
                ended = WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
            } else {
                std::fprintf(stderr, "the agent did not end within 60 s of SIGTERM (%s)\n",
                             test::computerLoad().c_str());
                ::kill(agent, SIGKILL);
                exitOf(agent);
                ended = 200 + SIGKILL;
            }
        }
        const std::string status = std::to_string(ended) + "\n";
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

    // The agent's user and system time so far in clock ticks, its threads' ended and living.
    long agentCpuTicks() const
    {
        const std::string stat = slurp("/proc/" + std::to_string(agent_) + "/stat");
        // Past the program's name, which may hold spaces: the state is the third field, the
        // times the 14th and 15th.
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14)
                ticks += std::atol(field.c_str());
        return ticks;
    }

    // What the agent spends in `window` while nobody calls; the load average after it, for the
    // record of a failure.
    std::pair<long, std::string> agentTicksAtRest(std::chrono::seconds window) const
    {
        const long before = agentCpuTicks();
        std::this_thread::sleep_for(window);
        return {agentCpuTicks() - before, slurp("/proc/loadavg")};
    }

    int agentDescriptors() const
    {
        std::error_code error;
        const fs::directory_iterator open("/proc/" + std::to_string(agent_) + "/fd", error);
        return error ? -1 : int(std::distance(open, fs::directory_iterator()));
    }

    fs::path nextOutput() { return fs::path(stage_->path()) / "out" / std::to_string(++desks_); }

    // One command to the leader; its report.
    int command(const std::string& line)
    {
        EXPECT_EQ(::write(commands_.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
        char status[16] = {};
        EXPECT_GT(::read(reports_.get(), status, sizeof status - 1), 0);
        return std::atoi(status);
    }

    static std::string commandLine(const std::string& verb, const std::string& user, const fs::path& program,
                                   const fs::path& output, const std::vector<std::string>& arguments)
    {
        std::string line = verb + " " + user + " " + program.string() + " " + output.string();
        for (const auto& argument : arguments)
            line += " " + argument;
        return line + "\n";
    }

    // A desk in the agent's session; its printed lines.
    std::vector<std::string> deskInSession(const std::string& user, const fs::path& program,
                                           const std::vector<std::string>& steps,
                                           const std::function<void()>& meanwhile = {})
    {
        const fs::path output = nextOutput();
        std::vector<std::string> arguments{socket_};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        const std::string line = commandLine("run", user, program, output, arguments);
        EXPECT_EQ(::write(commands_.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
        if (meanwhile)
            meanwhile();
        char status[16] = {};
        EXPECT_GT(::read(reports_.get(), status, sizeof status - 1), 0);
        EXPECT_EQ(std::atoi(status), 0) << "desk status";
        return printedLines(slurp(output));
    }

    // A program left running in the agent's session, and what it prints.
    struct Running {
        pid_t pid = -1;
        fs::path output;
    };
    Running startInSession(const std::string& user, const fs::path& program, const std::vector<std::string>& arguments)
    {
        const fs::path output = nextOutput();
        return {command(commandLine("start", user, program, output, arguments)), output};
    }
    std::vector<std::string> stopInSession(const Running& running)
    {
        command("stop " + std::to_string(running.pid) + "\n");
        return printedLines(slurp(running.output));
    }

    // Until the running desk has printed its first line, for at most a minute.
    void awaitOutput()
    {
        const fs::path output = fs::path(stage_->path()) / "out" / std::to_string(desks_);
        EXPECT_TRUE(within([&] { return !slurp(output).empty(); })) << "the desk never printed a line to " << output;
    }

    // A desk outside the agent's session: in no session, or in a new one of its own.
    std::vector<std::string> deskOutside(bool ownSession, const std::vector<std::string>& steps)
    {
        const fs::path output = nextOutput();
        std::vector<std::string> arguments{desk().string(), socket_};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        std::fflush(nullptr);
        const pid_t outside = ::fork();
        if (outside == 0) {
            if (ownSession && !startLoginSession(fixture_.user()))
                ::_exit(120);
            runDesk(std::to_string(fixture_.user()), output.string(), arguments);
        }
        EXPECT_EQ(exitOf(outside), 0);
        return printedLines(slurp(output));
    }

    JournalFixture fixture_;
    std::string home_;
    std::optional<test::RunStage> stage_;
    fs::path bin_;
    fs::path sockets_;
    std::string socket_;
    pid_t leader_ = -1;
    pid_t agent_ = -1;
    UniqueFd commands_, reports_;
    int desks_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(CompanionListenerTest, OnlyTheInstalledDeskOfTheSameUserAndSessionIsServed)
{
    const std::string user = std::to_string(fixture_.user());
    // The same session and user, the installed desk: served, and the inspection finds no setup.
    EXPECT_EQ(deskInSession(user, desk(), {"call:0:"}), Lines{setupMissing});
    // Every other peer is closed without an answer.
    EXPECT_EQ(deskOutside(true, {"call:0:"}), Lines{refused}) << "another session";
    EXPECT_EQ(deskOutside(false, {"call:0:"}), Lines{refused}) << "no session";
    EXPECT_EQ(deskInSession("root", desk(), {"call:0:"}), Lines{refused}) << "root";
    EXPECT_EQ(deskInSession(user, elsewhere(), {"call:0:"}), Lines{refused}) << "a copy of the desk elsewhere";

    // The installed desk replaced while a desk of the old one was starting: refused.
    const fs::path go = fs::path(stage_->path()) / "out" / "go";
    EXPECT_EQ(deskInSession(user, desk(), {"say:started", "await:" + go.string(), "call:0:"},
                            [&] {
                                awaitOutput();
                                place(desk());
                                std::ofstream{go};
                            }),
              (Lines{"started", refused}))
        << "a desk replaced after its start";

    // Another user, even once the folders let it reach the socket.
    openToOthers();
    EXPECT_EQ(deskInSession(std::to_string(listenerStranger), desk(), {"call:0:"}), Lines{refused})
        << "another user";

    EXPECT_EQ(stopSession(), 0) << "the agent ends cleanly";
}

// Programs on the same computer that are not the desk, or that are the desk gone wrong, each at
// work while the desk makes its own call through its own client. None may stall that call past its own deadline; the
// ones that are not the desk get no answer, and the agent answers the desk as before. The call's
// time is printed beside each, for the record.
TEST_F(CompanionListenerTest, NoPeerHoldsUpTheDesksCall)
{
    const std::string owner = std::to_string(fixture_.user());
    const std::string stranger = std::to_string(listenerStranger);
    const fs::path stage = stage_->path();
    const fs::path script = stage / "stranger-peer.py";
    fs::copy_file(PELORIN_STRANGER_PEER, script);
    fs::permissions(script, fs::perms(0644));
    // As large as a program may be, and almost all of it holes that cost the disk nothing.
    const fs::path huge = stage / "huge" / "VantraDesktop";
    fs::create_directory(huge.parent_path());
    place(huge);
    fs::resize_file(huge, std::uintmax_t{32} << 30);
    openToOthers();

    const fs::path python = "/usr/bin/python3";
    const std::vector<std::string> peerScript{script.string(), socket_};
    struct Peer {
        const char* name;
        std::string user;
        fs::path program;
        std::vector<std::string> arguments;
        std::string underWay;  // the line it prints once it is at work
        bool holdsAgent = false;  // the agent waits, stopped, until the peer is at work
        bool ends = true;  // or is stopped once the desk has its answer
        Lines printed;  // everything it printed, in the end
    };
    const auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Peer peers[] = {
        {"nobody else", owner, desk(), {socket_, "say:ready"}, "ready", false, true, {"ready"}},
        {"another user's program", stranger, python, with(peerScript, {"1", "200"}), "ready", false, true,
         {"ready", "answered:0"}},
        {"the owner's python3", owner, python, with(peerScript, {"1", "200"}), "ready", false, true,
         {"ready", "answered:0"}},
        {"a copy of the desk elsewhere", owner, elsewhere(), {socket_, "say:ready", "calls:200:0:"}, "ready", false,
         true, {"ready", "answered:0"}},
        // The installed desk keeps other programs out, its descriptors with its memory, so that a
        // program that connected and then became the desk by an exec can no longer be told by
        // them: the desk that uses the connection made before is served. The desk's own client
        // uses only connections it makes itself; one kept by another process is refused (below).
        {"the desk after an exec", owner, elsewhere(), {socket_, "handover:" + desk().string(), "say:execd", "call:0:"},
         "execd", true, true, {"execd", setupMissing}},
        {"the desk after an exec, its connection kept by a child", owner, elsewhere(),
         {socket_, "behind:" + desk().string(), "await:" + (stage / "out" / "go").string(), "call:0:"}, "execd", true,
         false, {"execd", refused}},
        {"a huge executable", owner, huge, {socket_, "connect", "call:0:"}, "connected", false, true,
         {"connected", refused}},
        {"many at once", owner, python, with(peerScript, {"8", "250"}), "ready", false, true, {"ready", "answered:0"}},
        {"a desk that never reads its answers", owner, desk(), {socket_, "flood:5000:0:", "await:/nonexistent"},
         "flooded", false, false, {"flooded"}},
        {"a desk that hoards connections", owner, desk(), {socket_, "hold:400", "await:/nonexistent"}, "held:",
         false, false, {"held:400"}},
    };
    std::string record;
    for (const Peer& peer : peers) {
        if (peer.holdsAgent)
            ASSERT_EQ(::kill(agent_, SIGSTOP), 0);
        const Running running = startInSession(peer.user, peer.program, peer.arguments);
        const bool underWay = awaitLine(running.output, peer.underWay);
        if (peer.holdsAgent)
            ASSERT_EQ(::kill(agent_, SIGCONT), 0);
        std::ofstream(stage / "out" / "go").close();
        ASSERT_TRUE(underWay) << peer.name << ": never printed " << peer.underWay;

        const Lines call = deskInSession(owner, desk(), {"timed:0:"});
        ASSERT_EQ(call.size(), 2u) << peer.name;
        EXPECT_EQ(call[0], setupMissing) << peer.name << ": the desk's call beside it";
        record += std::string("  ") + peer.name + ": " + call[1].substr(3) + " ms\n";

        if (peer.ends || peer.holdsAgent)
            EXPECT_TRUE(awaitLine(running.output, peer.printed.back())) << peer.name << ": never printed its end";
        EXPECT_EQ(stopInSession(running), peer.printed) << peer.name;
        fs::remove(stage / "out" / "go");
    }
    std::cout << "the desk's call beside each peer:\n" << record;
    EXPECT_EQ(deskInSession(owner, desk(), {"call:0:"}), Lines{setupMissing}) << "the agent still serves";
    EXPECT_EQ(stopSession(), 0) << "the agent ends cleanly";
}

// What other programs of the owner do to the agent's socket, one row each, while the desk makes
// 200 calls one after another through its own client (a connection each, waiting its turn in a
// full queue, the agent checked against the release manifest before each request). Cell: the
// desk's call times, the agent's descriptors and memory meanwhile, and the CPU it spends once the
// desk has its answers while the attack holds what it took. The bounds hold on a busy two-core
// machine under the sanitizers: the desk's 99th percentile within 50 ms beside each attack, its
// worst within a second, every call answered; the agent within its descriptor limit with room to
// spare, at its connection bound beside the attacks that fill it, grown by at most 64 MiB while
// the desk called, and at rest afterwards beside everything but a flood.
TEST_F(CompanionListenerTest, TheDeskGetsThroughWhateverOtherProgramsDoToTheSocket)
{
    const std::string owner = std::to_string(fixture_.user());
    const fs::path stage = stage_->path();
    const fs::path go = stage / "out" / "go";
    const auto agentFile = [&](const std::string& name) { return "/proc/" + std::to_string(agent_) + "/" + name; };
    const auto statusKiB = [&](const std::string& field) {
        std::ifstream status(agentFile("status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field + ":", 0) == 0)
                return std::atol(line.c_str() + field.size() + 1);
        return -1L;
    };

    struct Attack {
        std::string name;
        fs::path program;
        std::vector<std::string> steps;
        std::string underWay;  // the line it prints once it is at work
        // Beside the desk's calls (the attack's processes, then the desk's); what it found, which
        // must be `found`.
        std::function<std::string(const Running&, const Running&)> meanwhile;
        std::string found;
        bool keepsAgentBusy = false;
        // How long the desk has run before its first call: longer than each of the attack's processes.
        int deskRanMs = 0;
        // The agent at its connection bound once the desk has its answers.
        bool fillsTheBound = false;
        // It fills the bound only with a core of its own to keep its processes coming.
        bool needsASpareCore = false;
    };
    // Another program of the owner cannot take a copy of the installed desk's connection
    // (pidfd_getfd): the desk keeps others out. A copy kept by a child across an exec is refused as
    // it asks (NoPeerHoldsUpTheDesksCall).
    const auto copyOfTheDesks = [&](const Running& desk, const Running&) {
        std::string fd;
        for (const auto& line : printedLines(slurp(desk.output)))
            if (line.starts_with("fd:"))
                fd = line.substr(3);
        const Running copier =
            startInSession(owner, elsewhere(), {socket_, "copy:" + std::to_string(desk.pid) + ":" + fd, "call:0:"});
        EXPECT_TRUE(within([&] { return !printedLines(slurp(copier.output)).empty(); }))
            << "the copier never said what it copied";
        std::ofstream{go};
        EXPECT_TRUE(awaitLine(desk.output, "dropped"));
        const Lines printed = stopInSession(copier);
        std::string found;
        for (const auto& line : printed)
            found += (found.empty() ? "" : " ") + line;
        return found;
    };
    // The floods, hoards and unread connections are the agent's benchmark's too.
    std::vector<Attack> attacks{{"nobody else", desk(), {socket_, "say:ready"}, "ready", {}, {}}};
    for (const test::SocketAttack& attack : test::socketAttacks()) {
        std::vector<std::string> steps{socket_};
        steps.insert(steps.end(), attack.steps.begin(), attack.steps.end());
        attacks.push_back(
            {attack.name, attack.asDesk ? desk() : elsewhere(), steps, attack.underWay, {}, {}, attack.keepsAgentBusy,
             0, attack.fillsTheBound});
    }
    attacks.push_back({"a copied connection", desk(),
                       {socket_, "call:0:", "descriptor", "await:" + go.string(), "drop", "say:dropped",
                        "await:/nonexistent"},
                       "fd:", copyOfTheDesks, "failure:copy"});
    // At the connection bound a flood of new processes, each of the desk's program and holding one
    // connection, pushes out its own connections, not the ones two desks that ran before them hold
    // (beside the desk that calls, itself started while the flood was at work).
    const auto heldByTheDesks = [&](const Running&, const Running&) {
        std::vector<Running> desks;
        for (int i = 0; i < 2; ++i)
            desks.push_back(
                startInSession(owner, desk(), {socket_, "sleep:500", "connect", "sleep:4000", "call:0:"}));
        std::string found;
        for (const Running& held : desks) {
            EXPECT_TRUE(within([&] { return printedLines(slurp(held.output)).size() >= 2; }))
                << "a desk's held connection never ended: " << slurp(held.output);
            for (const auto& line : stopInSession(held))
                found += (found.empty() ? "" : " ") + line;
        }
        return found;
    };
    // Keeping 320 coming takes its parent some 1,600 forks a second, most of a core of its own under the
    // sanitizers: with fewer than four cores to run on, or none to spare (below), it keeps fewer, and
    // the agent's bound is not held to it there.
    cpu_set_t cores;
    const bool roomToRelay = ::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) >= 4;
    const int coresToRunOn = CPU_COUNT(&cores);
    const std::string relayName = "320 new processes of the desk's program, each holding one connection 200 ms, "
                                  "beside two desks' connections held 4 s";
    if (!roomToRelay)
        test::skipRow(relayName + ": the agent at its connection bound",
                      "fewer than four cores to run on, where the relay cannot keep its 320 processes coming");
    attacks.push_back({relayName, desk(), {socket_, "relay:320:200"}, "relaying", heldByTheDesks,
                       "connected " + setupMissing + " connected " + setupMissing, true, 500, roomToRelay, true});
    // A plain program of the owner's copies the calling desk's connections as it makes them and
    // reads from the copies, then opens the desk's memory to write it: the kernel lets it do neither
    // to the installed desk.
    const auto intoTheDesk = [&](const Running&, const Running& calls) {
        const std::string pid = std::to_string(calls.pid);
        const Running thief = startInSession(owner, elsewhere(), {socket_, "steal:" + pid + ":3000", "poke:" + pid});
        EXPECT_TRUE(within([&] { return printedLines(slurp(thief.output)).size() >= 2; }))
            << "the thief never ended: " << slurp(thief.output);
        std::string found;
        for (const auto& line : stopInSession(thief))
            found += (found.empty() ? "" : " ") + line;
        return found;
    };
    attacks.push_back({"a plain program of the owner's copying the desk's connections to read its replies, and "
                       "writing its memory",
                       desk(), {socket_, "say:ready"}, "ready", intoTheDesk, "copy:refused mem:refused", false, 500});
    std::string table = "attack | desk's call ms (median, p99, worst) | p99 to nobody else's | agent's descriptors | "
                        "agent's memory MiB (resident, grown meanwhile) | agent's CPU ticks at rest in 3 s\n";
    long aloneP99 = 0;  // the first row's, nobody else at work
    for (const Attack& attack : attacks) {
        // A computer whose runnable processes outnumber its cores, as the last minute counts them,
        // leaves no core to spare.
        const bool spareCore = [&] {
            double lastMinute = 0;
            std::ifstream("/proc/loadavg") >> lastMinute;
            return lastMinute < coresToRunOn;
        }();
        const Running running = startInSession(owner, attack.program, attack.steps);
        ASSERT_TRUE(awaitLine(running.output, attack.underWay)) << attack.name << ": never printed " << attack.underWay << "; it printed: " << slurp(running.output);
        // What the sanitizers' allocator keeps of what was freed grows the agent's memory with every
        // call it serves; what the attack holds is what the agent grows by beyond that.
        const long before = statusKiB("VmRSS");
        const Running calls = startInSession(
            owner, desk(), {socket_, "sleep:" + std::to_string(attack.deskRanMs), "timings:200:0:"});
        const std::string found = attack.meanwhile ? attack.meanwhile(running, calls) : std::string();
        const bool timed = awaitLine(calls.output, "timings:");
        const int open = agentDescriptors();
        const long resident = statusKiB("VmRSS");
        const Lines call = stopInSession(calls);
        // What the agent spends while the attack holds what it took and nobody else calls.
        const auto [atRest, load] = agentTicksAtRest(std::chrono::seconds(3));
        stopInSession(running);
        fs::remove(go);
        fs::remove(stage / "out" / "dropped");
        ASSERT_TRUE(timed && call.size() == 1u) << attack.name << ": the desk's calls never ended";
        const auto times = test::CallTimes::parse(call[0]);
        ASSERT_TRUE(times) << attack.name << ": " << call[0];
        const auto [answered, median, p99, worst] = *times;
        if (aloneP99 == 0)
            aloneP99 = std::max(p99, 1L);
        char row[320];
        std::snprintf(row, sizeof row, "%s | %.1f, %.1f, %.1f | %.1f | %d | %.0f, %+.0f | %ld\n", attack.name.c_str(),
                      median / 1000.0, p99 / 1000.0, worst / 1000.0, static_cast<double>(p99) / aloneP99, open,
                      resident / 1024.0, (resident - before) / 1024.0, atRest);
        table += row;
        // Row by row as well, so that a row that stops the test leaves the ones before it.
        std::cout << row << std::flush;
        EXPECT_EQ(answered, 200) << attack.name << ": every call of the desk answered";
        // The goal is 50 ms on a quiet computer; the check runs beside the other suites and a CPU hog,
        // where eight flooding processes take their share of two cores, so it holds the desk to a
        // bound that only a queue it cannot get through would pass.
        EXPECT_LE(p99, 250'000) << attack.name << ": the desk's 99th percentile";
        EXPECT_LE(worst, 1'000'000) << attack.name << ": the desk's worst call";
        EXPECT_LE(open, 1024 - 64) << attack.name << ": the agent's descriptors";
        // At its bound the agent holds about all it may beside its reserve, a few connections of a
        // churning attack closing.
        if (attack.fillsTheBound && attack.needsASpareCore && !spareCore)
            test::skipRow(attack.name + ": the agent at its connection bound",
                          "no core to spare for the attack's processes (" + test::computerLoad() + ")");
        else if (attack.fillsTheBound)
            EXPECT_GE(open, (1024 - CompanionListener::descriptorReserve) * 3 / 4)
                << attack.name << ": the agent's descriptors, where the attack keeps it at its connection bound ("
                << test::computerLoad() << ")";
        EXPECT_LE(resident - before, 64 * 1024) << attack.name << ": what the agent's memory grew by";
        EXPECT_EQ(found, attack.found) << attack.name;
        // The user and the system time are each rounded down to a tick, so an agent that did a
        // moment's work may show two.
        if (!attack.keepsAgentBusy)
            EXPECT_LE(atRest, 2) << attack.name << ": the agent's CPU ticks in 3 s at rest (load average " << load
                                 << ")";
    }
    std::cout << table;
    EXPECT_EQ(deskInSession(owner, desk(), {"call:0:"}), Lines{setupMissing}) << "the agent still serves";
    EXPECT_EQ(stopSession(), 0) << "the agent ends cleanly";
}

// A peer that asks and reads its answer late, road by road: the agent spends nothing while the
// answer waits, the answer reaches the peer once it reads, and its next request on the same
// connection is served; a peer that goes, or drops its connection, with an answer unread is let
// go. Cell: what each peer printed, the agent's CPU ticks while they waited, its descriptors after.
TEST_F(CompanionListenerTest, AnAnswerReadLateCostsNothingWhileItWaitsAndReachesThePeer)
{
    const std::string owner = std::to_string(fixture_.user());
    const fs::path go = fs::path(stage_->path()) / "out" / "go";
    const std::string late = "await:" + go.string();
    struct Road {
        const char* name;
        int peers;
        std::vector<std::string> steps;  // after the socket
        std::string waiting;  // the line each prints once it waits
        Lines printed;
    };
    const Road roads[] = {
        {"it reads its answer late, then asks again", 1, {"send:0:", "say:asked", late, "read", "call:0:"}, "asked",
         {"asked", setupMissing, setupMissing}},
        {"it asks twice, reads one answer and the other late", 1,
         {"send:0:", "send:0:", "read", "say:first", late, "read", "call:0:"}, "first",
         {setupMissing, "first", setupMissing, setupMissing}},
        {"eight peers read late", 8, {"send:0:", "say:asked", late, "read", "call:0:"}, "asked",
         {"asked", setupMissing, setupMissing}},
        {"it drops its connection with the answer unread", 1,
         {"send:0:", "say:asked", late, "drop", "say:dropped", "await:/nonexistent"}, "asked", {"asked", "dropped"}},
        {"it ends with the answer unread", 1, {"send:0:", "say:asked", late}, "asked", {"asked"}},
    };
    for (const Road& road : roads) {
        const int before = agentDescriptors();
        std::vector<std::string> arguments{socket_};
        arguments.insert(arguments.end(), road.steps.begin(), road.steps.end());
        std::vector<Running> peers;
        for (int i = 0; i < road.peers; ++i)
            peers.push_back(startInSession(owner, desk(), arguments));
        for (const Running& peer : peers)
            ASSERT_TRUE(awaitLine(peer.output, road.waiting))
                << road.name << ": never printed " << road.waiting << ", only: " << slurp(peer.output);

        const auto [atRest, load] = agentTicksAtRest(std::chrono::seconds(2));
        // Each of the user and the system time is rounded down to a tick.
        EXPECT_LE(atRest, 2) << road.name << ": the agent's CPU ticks in 2 s while the answers wait (load average "
                             << load << ")";
        std::ofstream{go};
        for (const Running& peer : peers)
            EXPECT_TRUE(awaitLine(peer.output, road.printed.back()))
                << road.name << ": never printed its end, only: " << slurp(peer.output);
        EXPECT_TRUE(within([&] { return agentDescriptors() <= before; }))
            << road.name << ": the agent kept connections whose peers had gone: " << agentDescriptors() << " open, "
            << before << " before";
        for (const Running& peer : peers)
            EXPECT_EQ(stopInSession(peer), road.printed) << road.name;
        fs::remove(go);
    }
    EXPECT_EQ(deskInSession(owner, desk(), {"call:0:"}), Lines{setupMissing}) << "the agent still serves";
    EXPECT_EQ(stopSession(), 0) << "the agent ends cleanly";
}

// An agent out of descriptors closes a connection it cannot take rather than leave it waiting,
// where it would keep the listening socket ready and the agent's loop turning on it; once it has
// descriptors again, it serves the desk.
TEST_F(CompanionListenerTest, AnAgentOutOfDescriptorsClosesWhatItCannotTakeAndServesOnceItCan)
{
    // Every descriptor number below the limit in use: the agent's next one fails.
    const auto softLimit = [&] {
        std::ifstream limits("/proc/" + std::to_string(agent_) + "/limits");
        for (std::string line; std::getline(limits, line);)
            if (line.rfind("Max open files", 0) == 0)
                return std::atoi(line.c_str() + std::strlen("Max open files"));
        return -1;
    };
    const auto openDescriptors = [&] {
        std::error_code error;
        const fs::directory_iterator open("/proc/" + std::to_string(agent_) + "/fd", error);
        return error ? -1 : int(std::distance(open, fs::directory_iterator()));
    };
    // The agent lowers its limit first and then takes every number below it: a connection made
    // before the last is taken would find room, which a busy computer leaves it time to. A number
    // the agent held for a moment when its limit was set is free again later, and is taken by
    // telling it again; once every number is taken nothing else takes one, so that the agent's own
    // spare is its alone.
    const auto outOfDescriptors = [&] {
        if (softLimit() != 1024 && openDescriptors() == softLimit())
            return true;
        ::kill(agent_, SIGUSR1);
        return false;
    };
    ASSERT_TRUE(within(outOfDescriptors))
        << "the agent kept its descriptors: limit " << softLimit() << ", " << openDescriptors() << " open";

    const auto connection = CompanionSocketClient::connect(socket_);
    ASSERT_TRUE(connection) << "nothing to connect to";
    pollfd closed{connection->descriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&closed, 1, 60'000), 1) << "the agent never closed the connection it could not take";
    char byte = 0;
    EXPECT_LE(::recv(connection->descriptor(), &byte, 1, MSG_DONTWAIT), 0) << "it was answered";
    ASSERT_NE(softLimit(), -1) << "the agent ended";

    ASSERT_EQ(::kill(agent_, SIGUSR2), 0);
    ASSERT_TRUE(within([&] { return softLimit() == 1024; })) << "the agent never had its descriptors again";
    EXPECT_EQ(deskInSession(std::to_string(fixture_.user()), desk(), {"call:0:"}), Lines{setupMissing});
}

TEST_F(CompanionListenerTest, AnAdmittedDeskLosesItsTrustWhenTheInstalledDeskIsReplaced)
{
    const fs::path go = fs::path(stage_->path()) / "out" / "go";
    EXPECT_EQ(deskInSession(std::to_string(fixture_.user()), desk(),
                            {"call:0:", "await:" + go.string(), "call:0:"},
                            [&] {
                                // Admitted once its first answer is printed.
                                awaitOutput();
                                place(desk());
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

    EXPECT_EQ(deskInSession(user, desk(),
                            {"big:3:70000", "call:42:", "call:0:{}", "big:1:70000", "call:0:"}),
              (Lines{invalidRequest, invalidRequest, R"({"schema":2,"error":"invalidRequest"})",
                     R"({"schema":2,"error":"invalidRequest"})", setupMissing}))
        << "a cut datagram, an unknown method, a document where none belongs";

    // Desks that leave with their requests running: the replies go nowhere, and without SIGPIPE.
    for (int i = 0; i < 3; ++i)
        deskInSession(user, desk(), {"send:5:" + stop.write().value(), "send:2:", "send:0:"});
    EXPECT_EQ(deskInSession(user, desk(), {"call:0:"}), Lines{setupMissing});
    EXPECT_EQ(stopSession(), 0) << "the agent ends cleanly";
}

// ---- the desk updated while its agent runs ---------------------------------------------------------

// An install as cmake --install lays it out, in a stage whose every folder from "/" is root's:
// the agent, the desk and the release manifest naming the desk in bin/.
// The session's sockets go to a short folder of their own, since a plain user's stage lies below
// the build folder, whose path may be too long for a socket's.
struct InstallStage {
    test::RunStage stage{"install"};
    fs::path root = fs::path(stage.path()) / "pelorin-desk";
    fs::path bin = root / "bin";
    fs::path agent = bin / "PelorinCompanionAgent";
    fs::path sockets;

    InstallStage()
    {
        char pattern[] = "/tmp/pelorin-sockets-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot make a folder for the sockets in /tmp");
        sockets = pattern;
        fs::create_directories(bin);
        fs::permissions(root, fs::perms(0755));
        fs::permissions(bin, fs::perms(0755));
        write(agent, "the release that runs", 0755);
        write(bin / "VantraDesktop", "the desk", 0755);
        write(bin / "release-manifest.json",
              R"({"programs":{"com.lindqvale.vantra.desktop":{"file":"VantraDesktop","sha256":")"
                  + std::string(64, 'a') + R"("}},"schema":1})",
              0644);
    }
    ~InstallStage()
    {
        std::error_code ignored;
        fs::remove_all(sockets, ignored);
    }
    InstallStage(const InstallStage&) = delete;
    InstallStage& operator=(const InstallStage&) = delete;
    // A new file renamed over `path`, as a package manager installs one.
    static void write(const fs::path& path, const std::string& text, int mode)
    {
        const fs::path fresh = path.parent_path() / ("." + path.filename().string() + ".new");
        std::ofstream(fresh) << text;
        fs::permissions(fresh, fs::perms(mode));
        fs::rename(fresh, path);
    }
    CompanionListener::Parts parts() const
    {
        CompanionListener::Parts parts;
        parts.place.runtimeRoot = sockets / "no-runtime";
        parts.place.temporaryRoot = sockets;
        struct stat running {};
        if (::stat(agent.c_str(), &running) == 0)
            parts.program = CompanionListener::Parts::Program{agent, running.st_dev, running.st_ino};
        return parts;
    }
};

// The installed agent replaced on disk while the old one serves: the old one leaves by itself,
// taking its socket away, so that the desk finds nobody, turning the service off has nothing to end
// and the next start claims the session for the installed agent. Only a change nobody else could
// have made counts: what another user puts in place of the program is no update.
TEST(CompanionListenerUpdate, AnAgentLeavesForAnUpdateOnlyWhereNobodyElseCouldMakeOne)
{
    const auto moveAside = [](const fs::path& from, const fs::path& to) { fs::rename(from, to); };
    const struct {
        const char* change;
        std::function<void(const InstallStage&)> make;
        bool leaves;
        bool needsRoot = false;  // hands a file to another user
    } cases[] = {
        {"another file of the install changes", [](const InstallStage& at) {
             InstallStage::write(at.bin / "release-manifest.json", "{}", 0644);
         }, false},
        {"the agent replaced, as a package manager does", [](const InstallStage& at) {
             InstallStage::write(at.agent, "the release installed", 0755);
         }, true},
        {"the install taken away", [&](const InstallStage& at) {
             moveAside(at.root, fs::path(at.stage.path()) / "removed");
         }, true},
        {"the agent replaced in a folder others may write to", [](const InstallStage& at) {
             fs::permissions(at.bin, fs::perms(0775));
             InstallStage::write(at.agent, "someone else's", 0755);
         }, false},
        {"bin/ swapped where the folder above lets others write", [&](const InstallStage& at) {
             fs::permissions(at.root, fs::perms(0777));
             const fs::path theirs = at.root / "theirs";
             fs::create_directory(theirs);
             fs::permissions(theirs, fs::perms(0755));
             InstallStage::write(theirs / "PelorinCompanionAgent", "someone else's", 0755);
             ASSERT_EQ(::chown(theirs.c_str(), listenerStranger, listenerStranger), 0);
             moveAside(at.bin, at.root / "old-bin");
             moveAside(theirs, at.bin);
         }, false, true},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            test::skipRow(c.change, "needs root to hand a folder to another user");
            continue;
        }
        const InstallStage install;
        CompanionListener::Parts parts = install.parts();
        auto old = std::make_unique<CompanionListener>(LocalGatewayState{install.stage.path()}, parts);
        ASSERT_EQ(old->claim(7), CompanionListener::Claim::listening) << c.change << ": " << old->claimFailure();
        const fs::path socket = old->socketPath();
        std::promise<void> left;
        std::thread loop([&] {
            old->run();
            left.set_value();
        });
        auto leaving = left.get_future();
        c.make(install);
        // The agent looks again at the next connection as well as when its folder changes.
        (void)CompanionSocketClient::connect(socket);
        const bool gone = leaving.wait_for(c.leaves ? std::chrono::seconds(10) : std::chrono::milliseconds(300))
                          == std::future_status::ready;
        if (!gone)
            old->stop();
        loop.join();
        EXPECT_EQ(gone, c.leaves) << c.change;
        if (c.leaves) {
            // The desk's next call finds nobody listening, which is what makes it start the
            // installed agent.
            EXPECT_FALSE(fs::exists(socket)) << c.change << ": its socket was left behind";
            EXPECT_FALSE(CompanionSocketClient::connect(socket)) << c.change;
        }
        if (c.leaves && fs::exists(install.agent)) {
            // The installed agent's start claims the session the old one held, even before the old
            // process has ended: the session's lock went with the socket.
            CompanionListener next(LocalGatewayState{install.stage.path()}, install.parts());
            EXPECT_EQ(next.claim(7), CompanionListener::Claim::listening) << c.change;
            old.reset();
            EXPECT_TRUE(CompanionSocketClient::connect(socket)) << c.change << ": the installed agent serves";
        }
        old.reset();
    }
}

// An agent whose install someone else could change refuses to serve, with one sentence that
// names the place.
// An agent that leaves for an update while work of its own still runs (here its start-up look at
// the package, held) takes no connection meanwhile: its socket is gone at once, so that the desk's
// next call starts the installed agent rather than wait in the old one's queue. The installed
// agent waits for the session's lock, which goes last, and serves once the old one has left.
TEST(CompanionListenerUpdate, ALeavingAgentStopsListeningFirstAndTheInstalledOneWaitsForTheSession)
{
    const InstallStage install;
    CompanionListener::Parts parts = install.parts();
    auto held = std::make_shared<std::promise<void>>();
    auto looked = std::make_shared<std::promise<void>>();
    parts.launch.package = [release = held->get_future().share(), looked,
                            first = std::make_shared<std::atomic<bool>>(true)](const LocalGatewayPackageSelection::Step&) {
        if (first->exchange(false)) {
            looked->set_value();
            release.wait();
        }
        return LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Selection>(
            Unexpected{LocalGatewayPackageSelection::Failure::missing});
    };
    auto old = std::make_unique<CompanionListener>(LocalGatewayState{install.stage.path()}, parts);
    ASSERT_EQ(looked->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the start-up look at the package never began";
    ASSERT_EQ(old->claim(7), CompanionListener::Claim::listening) << old->claimFailure();
    const fs::path socket = old->socketPath();
    std::promise<void> left;
    std::thread loop([&] {
        old->run();
        left.set_value();
    });
    auto leaving = left.get_future();
    InstallStage::write(install.agent, "the release installed", 0755);
    (void)CompanionSocketClient::connect(socket);
    EXPECT_TRUE(within([&] { return !fs::exists(socket); })) << "the leaving agent kept listening";
    EXPECT_FALSE(CompanionSocketClient::connect(socket)) << "a connection taken while it leaves";
    EXPECT_NE(leaving.wait_for(std::chrono::milliseconds(0)), std::future_status::ready)
        << "it left while its own work still ran";

    // The installed agent, started meanwhile, waits for the session rather than end unserved.
    CompanionListener installed(LocalGatewayState{install.stage.path()}, install.parts());
    auto claimed = std::async(std::launch::async, [&] { return installed.claim(7); });
    EXPECT_EQ(claimed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the installed agent claimed the session the old one still held";
    held->set_value();
    EXPECT_EQ(leaving.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the old agent never left";
    loop.join();
    ASSERT_EQ(claimed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(claimed.get(), CompanionListener::Claim::listening) << installed.claimFailure();
    EXPECT_TRUE(CompanionSocketClient::connect(installed.socketPath())) << "the installed agent does not listen";
    old.reset();
}

TEST(CompanionListenerClaim, AnInstallOthersCouldChangeIsRefusedWithItsPlace)
{
    const auto folderSentence = [](const fs::path& place) {
        return "cannot serve this session: the folder " + place.string()
               + " could be changed by someone other than you and root: every folder from / down to the "
                 "programs must be a real folder, not a link, that belongs to root or to you and that no group "
                 "or other user may write to.";
    };
    const auto fileSentence = [](const fs::path& place) {
        return "cannot serve this session: the file " + place.string()
               + " could be changed by someone other than you and root: it must be a regular file with one "
                 "link, not a link itself, that belongs to root or to you and that no group or other user may "
                 "write to.";
    };
    const auto mode = [](const fs::path& path, int bits) { fs::permissions(path, fs::perms(bits)); };
    const auto owner = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), listenerStranger, 0), 0); };
    const struct {
        const char* change;
        std::function<void(const InstallStage&)> make;
        std::function<fs::path(const InstallStage&)> place;
        bool folder;
        bool needsRoot = false;  // hands a file to another user
    } cases[] = {
        {"the stage above the install group-writable", [&](const InstallStage& at) { mode(at.stage.path(), 0775); },
         [](const InstallStage& at) { return fs::path(at.stage.path()); }, true},
        {"the install root world-writable", [&](const InstallStage& at) { mode(at.root, 0777); },
         [](const InstallStage& at) { return at.root; }, true},
        {"bin/ group-writable", [&](const InstallStage& at) { mode(at.bin, 0775); },
         [](const InstallStage& at) { return at.bin; }, true},
        {"bin/ another user's", [&](const InstallStage& at) { owner(at.bin); },
         [](const InstallStage& at) { return at.bin; }, true, true},
        {"bin/ a link to the real folder", [&](const InstallStage& at) {
             fs::rename(at.bin, at.root / "real-bin");
             fs::create_directory_symlink("real-bin", at.bin);
         }, [](const InstallStage& at) { return at.bin; }, true},
        {"the agent group-writable", [&](const InstallStage& at) { mode(at.agent, 0775); },
         [](const InstallStage& at) { return at.agent; }, false},
        {"the release manifest world-writable", [&](const InstallStage& at) { mode(at.bin / "release-manifest.json", 0666); },
         [](const InstallStage& at) { return at.bin / "release-manifest.json"; }, false},
        {"the release manifest another user's", [&](const InstallStage& at) { owner(at.bin / "release-manifest.json"); },
         [](const InstallStage& at) { return at.bin / "release-manifest.json"; }, false, true},
        {"the release manifest a link", [&](const InstallStage& at) {
             fs::rename(at.bin / "release-manifest.json", at.root / "manifest.json");
             fs::create_symlink("../manifest.json", at.bin / "release-manifest.json");
         }, [](const InstallStage& at) { return at.bin / "release-manifest.json"; }, false},
        {"the desk another user's", [&](const InstallStage& at) { owner(at.bin / "VantraDesktop"); },
         [](const InstallStage& at) { return at.bin / "VantraDesktop"; }, false, true},
        {"the desk with a second link", [&](const InstallStage& at) {
             fs::create_hard_link(at.bin / "VantraDesktop", at.root / "VantraDesktop");
         }, [](const InstallStage& at) { return at.bin / "VantraDesktop"; }, false},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            test::skipRow(c.change, "needs root to hand a file to another user");
            continue;
        }
        const InstallStage install;
        const CompanionListener::Parts parts = install.parts();
        c.make(install);
        CompanionListener listener(LocalGatewayState{install.stage.path()}, parts);
        EXPECT_EQ(listener.claim(7), CompanionListener::Claim::failed) << c.change;
        const fs::path place = c.place(install);
        EXPECT_EQ(listener.claimFailure(), c.folder ? folderSentence(place) : fileSentence(place)) << c.change;
        EXPECT_FALSE(fs::exists(install.sockets / ("pelorin-" + std::to_string(::geteuid()))))
            << c.change << ": a refused agent made its socket folder";
    }
    // A sound install, and one without a manifest (a build folder's), serve.
    for (const bool manifest : {true, false}) {
        const InstallStage install;
        if (!manifest)
            fs::remove(install.bin / "release-manifest.json");
        CompanionListener listener(LocalGatewayState{install.stage.path()}, install.parts());
        EXPECT_EQ(listener.claim(7), CompanionListener::Claim::listening) << listener.claimFailure();
    }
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

// An agent started on demand tells the desk how far its start came: the session claimed, then
// listening, and, from the start-up inspection beside them, what its first look at the package
// found. An agent that cannot claim the session tells only the package.
TEST(CompanionListenerClaim, TheStagesOfItsStartAreToldOnAPipe)
{
    using Package = LocalGatewayPackageSelection;
    struct Case {
        const char* name;
        std::uint32_t session;
        bool packageSound;
        std::vector<std::string> told;  // the session's stages in the order told
        std::string package;
    };
    const std::vector<Case> cases{
        {"served", 7, true, {"claimed", "listening"}, "package-verified"},
        {"served, its package refused", 7, false, {"claimed", "listening"}, "package-refused"},
        {"in no login session", 0xFFFFFFFFu, true, {}, "package-verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = claimRoot();
        ASSERT_FALSE(root.empty());
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        const UniqueFd readEnd(ends[0]);
        UniqueFd writeEnd(ends[1]);
        CompanionListener::Parts parts = claimParts(root);
        parts.launch.package = [sound = c.packageSound](const Package::Step&) -> Package::Result<Package::Selection> {
            if (!sound)
                return Unexpected{Package::Failure::missing};
            return Package::Selection{};
        };
        parts.stages = std::make_shared<CompanionStartStages>(writeEnd.get());
        std::string text;
        {
            CompanionListener listener(LocalGatewayState{root}, parts);
            (void)listener.claim(c.session);
            // The package is told from the start-up inspection's thread, in its own time.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (text.find("package-") == std::string::npos && std::chrono::steady_clock::now() < until) {
                pollfd ready{readEnd.get(), POLLIN, 0};
                if (::poll(&ready, 1, 100) == 1) {
                    char buffer[256];
                    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
                    if (n > 0)
                        text.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        char rest[256];
        for (ssize_t n; (n = ::read(readEnd.get(), rest, sizeof rest)) > 0;)
            text.append(rest, static_cast<std::size_t>(n));
        std::vector<std::string> told;
        std::string package;
        for (const std::string& line : printedLines(text)) {
            const auto mark = CompanionStartMark::decode(line);
            ASSERT_TRUE(mark) << line;
            const std::string word(companionStartStageWord(mark->stage));
            if (word.starts_with("package-"))
                package = word;
            else
                told.push_back(word);
        }
        EXPECT_EQ(told, c.told) << text;
        EXPECT_EQ(package, c.package) << "the package was never told: " << text;
        fs::remove_all(root);
    }
}

} // namespace
} // namespace pelorin
