#include "HandsTestKit.h"

#include "companion/agent/LocalHandsChild.h"
#include "DescriptorLimitAsStarted.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <csignal>
#include <filesystem>
#include <map>

namespace pelorin {
namespace hands_child_test {

using Child = LocalHandsChild;
using Outcome = Child::Outcome;
using Failure = Child::Failure;

std::shared_ptr<Child> started(const LocalHandsSupervisor::Launch& launch)
{
    auto child = Child::start(launch);
    if (!child)
        throw std::runtime_error("the program did not start");
    return *child;
}

Outcome ended(const Child& child)
{
    EXPECT_TRUE(test::handsEventually([&] { return !child.outcome().isRunning(); }));
    return child.outcome();
}

// How each way of ending is recorded; the double started through the package's node.
TEST(HandsChild, RecordsHowTheProgramEnded)
{
    struct Case {
        const char* name;
        std::string fault;
        std::function<void(Child&)> stop;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"exits at once with 3", "exit 3", {}, Outcome::exited(3, 768)},
        {"ends with its standard input", "ignore-term", [](Child& c) { c.terminate(); }, Outcome::exited(0, 0)},
        {"deaf to both, killed", "linger", [](Child& c) { c.terminate(); c.forceKill(); },
         Outcome::signaled(SIGKILL, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::HandsHome home;
        home.setFault(c.fault);
        const auto child = started(home.launch());
        EXPECT_GE(child->pid(), 1);
        if (c.stop) {
            // Stopped only once it runs, so what ends it is the stop.
            ASSERT_TRUE(test::handsEventually([&] { return home.starts().size() == 1; }));
            EXPECT_TRUE(child->outcome().isRunning());
            c.stop(*child);
        }
        EXPECT_EQ(ended(*child), c.outcome);
        // Ended: neither stop does anything more.
        child->terminate();
        child->forceKill();
        EXPECT_EQ(child->outcome(), c.outcome);
    }
}

// This process's pipes by descriptor.
std::map<int, std::string> openPipes()
{
    std::map<int, std::string> pipes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("pipe:", 0) == 0)
            pipes[std::stoi(entry.path().filename())] = target;
    }
    return pipes;
}

TEST(HandsChild, ALaunchThatCannotStartStartsNothing)
{
    const test::HandsHome home;
    struct Case {
        const char* name;
        LocalHandsSupervisor::Launch launch;
        Failure failure;
    };
    auto noArguments = home.launch();
    noArguments.arguments.clear();
    auto missing = home.launch();
    missing.executable = home.path() + "/no-such-node";
    const std::vector<Case> cases = {
        {"empty argument list", noArguments, Failure::unavailable()},
        {"no such program", missing, Failure::system(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = openPipes();
        const auto child = Child::start(c.launch);
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error(), c.failure);
        EXPECT_TRUE(home.starts().empty());
        // Both lifeline ends are closed again.
        for (const auto& [fd, target] : openPipes())
            EXPECT_TRUE(before.count(fd) && before.at(fd) == target) << fd << " " << target;
    }
}

// The program gets its lifeline on 0, /dev/null on 1 and 2, nothing else of the agent, and
// exactly the launch's arguments and environment.
TEST(HandsChild, TheProgramSeesOnlyItsLifelineAndTheLaunch)
{
    const test::HandsHome home;
    // An open descriptor of the agent that is not close-on-exec must not reach the program.
    const int leak = ::open(home.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(leak, 0);
    ::setenv("PELORIN_HANDS_TEST_CANARY", "1", 1);

    // A program that opens nothing of its own, so its table is what it was given.
    const LocalHandsSupervisor::Launch sleeper{"/bin/sleep", {"/bin/sleep", "600"}, {"PATH=/usr/bin:/bin"}};
    const auto plain = started(sleeper);
    // Its own start-up may open and close files for a moment; an inherited one would stay.
    const auto descriptors = [&] {
        std::map<int, std::string> found;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(plain->pid()) + "/fd", error)) {
            const auto target = std::filesystem::read_symlink(entry.path(), error);
            found[std::stoi(entry.path().filename())] = error ? "?" : target.string();
        }
        return found;
    };
    const bool onlyItsOwn = test::handsEventually([&] {
        const auto found = descriptors();
        return found.size() == 3 && found.count(0) && found.at(0).rfind("pipe:", 0) == 0 && found.count(1)
               && found.at(1) == "/dev/null" && found.count(2) && found.at(2) == "/dev/null";
    });
    EXPECT_TRUE(onlyItsOwn) << testing::PrintToString(descriptors());
    plain->terminate();
    EXPECT_EQ(ended(*plain), Outcome::signaled(SIGTERM, SIGTERM));

    const auto node = started(home.launch());
    ASSERT_TRUE(test::handsEventually([&] { return home.starts().size() == 1; }));
    EXPECT_EQ(home.starts()[0], "{\"pid\":" + std::to_string(node->pid())
                                    + ",\"argv\":[\"--http\",\"--supervised\"],\"environment\":[\"HOME\",\"LANG\","
                                      "\"PATH\"]}");
    node->terminate();
    ended(*node);
    ::unsetenv("PELORIN_HANDS_TEST_CANARY");
    ::close(leak);
}

// The agent raises its soft descriptor limit for its connections; the program it starts gets the
// one the agent was started with, and the same hard limit.
TEST(HandsChild, TheProgramGetsTheDescriptorLimitTheAgentWasStartedWith)
{
    const test::DescriptorLimitAsStarted limit;
    EXPECT_EQ(limit.raised(), limit.hard());
    const LocalHandsSupervisor::Launch sleeper{"/bin/sleep", {"/bin/sleep", "600"}, {"PATH=/usr/bin:/bin"}};
    const auto child = Child::start(sleeper);
    ASSERT_TRUE(child) << "the program did not start";
    std::string shown;
    std::ifstream limits("/proc/" + std::to_string((*child)->pid()) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max open files", 0) == 0)
            shown = line;
    std::istringstream words(shown.substr(std::strlen("Max open files")));
    rlim_t soft = 0, hard = 0;
    words >> soft >> hard;
    EXPECT_EQ(soft, limit.started()) << shown;
    EXPECT_EQ(hard, limit.hard()) << shown;
    (*child)->terminate();
    ended(**child);
}

// A lifeline that reached any other program would keep its end open there: each program must see
// the end of its own input whatever was started after it.
TEST(HandsChild, EachLifelineEndsOnlyWithItsOwnHandle)
{
    const test::HandsHome first;
    const test::HandsHome second;
    first.setFault("ignore-term");
    second.setFault("ignore-term");
    const auto older = started(first.launch());
    const auto newer = started(second.launch());
    ASSERT_TRUE(test::handsEventually([&] { return first.starts().size() == 1 && second.starts().size() == 1; }));

    older->terminate();
    EXPECT_EQ(ended(*older), Outcome::exited(0, 0));
    EXPECT_TRUE(newer->outcome().isRunning());
    newer->terminate();
    EXPECT_EQ(ended(*newer), Outcome::exited(0, 0));
}

// When the agent ends, its program reads the end of its input and ends too.
TEST(HandsChild, TheProgramEndsWithTheAgent)
{
    const test::HandsHome home;
    home.setFault("ignore-term");
    const pid_t agent = ::fork();
    ASSERT_GE(agent, 0);
    if (agent == 0) {
        const auto child = Child::start(home.launch());
        if (!child)
            ::_exit(1);
        while (home.starts().empty())
            ::usleep(5000);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(agent, &status, 0), agent);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(home.starts().size(), 1u);
    const std::string note = home.starts()[0];
    const pid_t program = std::stoi(note.substr(note.find(':') + 1));
    // Not this process's child: watched through a pidfd, which becomes readable when it ends.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    if (pidfd < 0) {
        EXPECT_EQ(errno, ESRCH);
        return;
    }
    pollfd watched{pidfd, POLLIN, 0};
    EXPECT_EQ(::poll(&watched, 1, 60000), 1);
    ::close(pidfd);
}

} // namespace hands_child_test
} // namespace pelorin
