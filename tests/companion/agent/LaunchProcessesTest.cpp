// Which processes belong to a launch, from a process table the test writes, and the end of a real
// launch's processes: a leader in a session of its own, a program in its group, one that left for
// a session of its own, and one left to the test as their subreaper.

#include "companion/agent/LocalGatewayLaunchProcesses.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using Processes = LocalGatewayLaunchProcesses;
using Entry = Processes::Entry;

constexpr uid_t owner = 1000;
constexpr pid_t agent = 100;
constexpr pid_t agentSession = 90;
constexpr pid_t leader = 200;

// The leader started at tick 5000; the clock's ticks per second decide what that is in seconds.
Processes::Leader recordedLeader()
{
    const auto hertz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    return {leader, 5000 / hertz, (5000 % hertz) * 1'000'000 / hertz, owner};
}

Entry entry(pid_t pid, pid_t parent, pid_t group, pid_t session, std::uint64_t start = 6000, uid_t user = owner,
            bool zombie = false)
{
    return {pid, parent, group, session, start, user, zombie};
}

struct MembersCase {
    const char* name;
    Processes::Table table;
    std::vector<pid_t> members;
    bool adopting = true;
};

std::vector<pid_t> pidsOf(const std::vector<Entry>& entries)
{
    std::vector<pid_t> pids;
    for (const auto& e : entries)
        pids.push_back(e.pid);
    return pids;
}

TEST(LaunchProcessesTest, MembersAreTheLeadersSessionGroupTreeAndWhatWasLeftToTheAgent)
{
    const Entry theLeader = entry(leader, agent, leader, leader, 5000);
    const Entry agentItself = entry(agent, 1, agentSession, agentSession, 10);
    const std::vector<MembersCase> cases{
        {"the leader alone", {agentItself, theLeader}, {leader}},
        {"a program in its group and session", {theLeader, entry(201, leader, leader, leader)}, {leader, 201}},
        {"a program in a session of its own below the leader",
         {theLeader, entry(202, leader, 202, 202), entry(203, 202, 202, 202)}, {leader, 202, 203}},
        {"the leader gone, its session's programs left", {agentItself, entry(201, 1, leader, leader)}, {201}},
        {"the leader's pid taken by another process: the numbers were free",
         {entry(leader, 1, leader, leader, 9000), entry(201, 1, leader, leader)}, {}},
        {"another user's process in the session is not signalled",
         {theLeader, entry(204, leader, leader, leader, 6000, 0)}, {leader}},
        {"a zombie runs no more", {theLeader, entry(205, leader, leader, leader, 6000, owner, true)}, {leader}},
        {"what was left to the agent in a session of its own, and below it",
         {agentItself, entry(206, agent, 206, 206), entry(207, 206, 206, 206)}, {206, 207}},
        {"the agent's own children in its own session are not the launch's",
         {agentItself, entry(208, agent, agentSession, agentSession)}, {}},
        {"the child the agent watches itself is not an adoptee", {agentItself, entry(209, agent, 209, 209)}, {}},
        {"without an adopter, what was left to the agent is not seen",
         {agentItself, theLeader, entry(206, agent, 206, 206)}, {leader}, false},
        {"unrelated processes of the user", {theLeader, entry(300, 1, 300, 300), entry(301, 300, 300, 300)}, {leader}},
    };
    for (const auto& c : cases) {
        const Processes::Adopter adopter{agent, agentSession, {209}};
        auto found = pidsOf(Processes::members(c.table, recordedLeader(),
                                               c.adopting ? std::optional(adopter) : std::nullopt));
        std::sort(found.begin(), found.end());
        auto expected = c.members;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.name;
    }
}

TEST(LaunchProcessesTest, TheLiveTableShowsThisProcessAsTheKernelDoes)
{
    const auto table = Processes::read();
    const auto self = std::find_if(table.begin(), table.end(), [](const Entry& e) { return e.pid == ::getpid(); });
    ASSERT_NE(self, table.end());
    EXPECT_EQ(self->parent, ::getppid());
    EXPECT_EQ(self->group, ::getpgrp());
    EXPECT_EQ(self->session, ::getsid(0));
    EXPECT_EQ(self->user, ::geteuid());
    EXPECT_FALSE(self->zombie);
}

// Runs, and is no zombie (a zombie of the test's is reaped here).
bool runs(pid_t pid)
{
    (void)::waitpid(pid, nullptr, WNOHANG);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(LaunchProcessesTest, EndingALaunchEndsEveryProcessOfItAndNothingElse)
{
    // The test stands for the agent: what the launch's programs leave comes to it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t launch = ::fork();
    ASSERT_GE(launch, 0);
    if (launch == 0) {
        // The leader: a session of its own, a program in its group, one in a session of its own,
        // and one whose parent left at once; the last ignores the polite signal.
        ::close(report[0]);
        if (::setsid() < 0)
            ::_exit(1);
        pid_t pids[3] = {};
        pids[0] = ::fork();
        if (pids[0] == 0) {
            for (;;)
                ::pause();
        }
        pids[1] = ::fork();
        if (pids[1] == 0) {
            ::setsid();
            for (;;)
                ::pause();
        }
        int relay[2];
        if (::pipe(relay) != 0)
            ::_exit(1);
        if (::fork() == 0) {
            const pid_t daemon = ::fork();
            if (daemon == 0) {
                ::setsid();
                ::signal(SIGTERM, SIG_IGN);
                for (;;)
                    ::pause();
            }
            (void)!::write(relay[1], &daemon, sizeof daemon);
            ::_exit(0);
        }
        (void)!::read(relay[0], &pids[2], sizeof pids[2]);
        (void)!::write(report[1], pids, sizeof pids);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t members[3] = {};
    ASSERT_EQ(::read(report[0], members, sizeof members), static_cast<ssize_t>(sizeof members));
    ::close(report[0]);
    const pid_t bystander = ::fork();
    if (bystander == 0) {
        for (;;)
            ::pause();
    }

    const auto table = Processes::read();
    const auto recorded = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.pid == launch; });
    ASSERT_NE(recorded, table.end());
    const auto hertz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    const Processes::Leader leader{launch, recorded->startTicks / hertz,
                                   (recorded->startTicks % hertz) * 1'000'000 / hertz, ::geteuid()};
    Processes::EndOptions options;
    options.grace = 200'000'000;
    options.killGrace = 10'000'000'000;
    const auto adopter = Processes::self();
    EXPECT_EQ(Processes::members(table, leader, adopter).size(), 4u);

    EXPECT_TRUE(Processes::end(leader, adopter, options));
    for (const pid_t pid : {launch, members[0], members[1], members[2]})
        EXPECT_FALSE(runs(pid)) << pid;
    EXPECT_TRUE(runs(bystander)) << "a process outside the launch was ended";
    EXPECT_TRUE(Processes::members(Processes::read(), leader, adopter).empty());

    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, nullptr, 0);
    for (const pid_t pid : {launch, members[0], members[1], members[2]})
        (void)::waitpid(pid, nullptr, WNOHANG);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
} // namespace pelorin
