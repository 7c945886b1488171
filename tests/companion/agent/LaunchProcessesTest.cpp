// Which processes belong to a launch, from a process table the test writes, and the end of a real
// launch's processes: a leader in a session of its own, a program in its group, one that left for
// a session of its own, and one left to the test as their subreaper.

#include "companion/agent/LocalGatewayLaunchProcesses.h"

#include "tests/support/SkipReport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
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
    EXPECT_EQ(self->user, ::getuid());
    EXPECT_FALSE(self->zombie);
}

// A line of /proc/<pid>/status after its label ("State:", "Threads:"); empty when there is none.
std::string statusLine(pid_t pid, const std::string& label)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(label))
            return line.substr(line.find_first_not_of(" \t", label.size()));
    return {};
}

// Some thread of it runs (a zombie of the test's is reaped here): a process whose first thread
// ended reads "Z" while its others run on.
bool runs(pid_t pid)
{
    (void)::waitpid(pid, nullptr, WNOHANG);
    const std::string state = statusLine(pid, "State:");
    return !state.empty() && (state.front() != 'Z' || std::stoi(statusLine(pid, "Threads:")) > 1);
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

// Members as the kernel shows them, each a real process of a real launch: a plain one; one whose
// first thread ended while another runs on, so that its stat reads "Z"; and, where the test may
// change users, one whose effective user is root while its real user is the owner's, as a setuid
// program's is, so that its /proc folder is root's. Each is counted while it runs, the launch is
// read as running, and the launch's end ends it and nothing else.
TEST(LaunchProcessesTest, EveryKindOfMemberIsCountedWhileItRunsAndEndedWithTheLaunch)
{
    // No account of the computer's: the kernel takes any number, and nothing is written as it.
    constexpr uid_t stranger = 3'999'999'001;
    struct Row {
        const char* name;
        bool asAnotherUser;  // the launch runs as `stranger`, which only root may arrange
        std::function<void()> member;  // runs in the member, never returns
        int threads = 1;  // the member's, once it stands as the row has it
    };
    const auto pauses = [] {
        for (;;)
            ::pause();
    };
    const Row rows[] = {
        {"a member that runs", false, pauses},
        {"a member whose first thread ended while another runs on", false,
         [] {
             pthread_t other;
             if (::pthread_create(&other, nullptr, [](void*) -> void* {
                     for (;;)
                         ::pause();
                 }, nullptr) != 0)
                 ::_exit(1);
             // The first thread alone ends, unwinding nothing of the test's frames.
             ::syscall(SYS_exit, 0);
         },
         2},
        {"a member whose effective user is root and real user the owner's, as a setuid program's", true,
         [&] {
             if (::setresuid(stranger, 0, 0) != 0)
                 ::_exit(1);
             pauses();
         }},
    };
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.asAnotherUser && ::geteuid() != 0) {
            test::skipRow(row.name, "needs root to start a launch as another user");
            continue;
        }
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t launch = ::fork();
        ASSERT_GE(launch, 0);
        if (launch == 0) {
            ::close(report[0]);
            if (::setsid() < 0)
                ::_exit(1);
            const pid_t member = ::fork();
            if (member == 0)
                row.member();
            (void)!::write(report[1], &member, sizeof member);
            if (row.asAnotherUser && ::setresuid(stranger, stranger, stranger) != 0)
                ::_exit(1);
            pauses();
        }
        ::close(report[1]);
        pid_t member = 0;
        pid_t bystander = 0;
        // Whatever the row found, none of its processes outlives it.
        const std::shared_ptr<void> ends(nullptr, [&](void*) {
            for (const pid_t pid : {launch, member, bystander}) {
                if (pid <= 0)
                    continue;
                ::kill(pid, SIGKILL);
                (void)::waitpid(pid, nullptr, 0);
            }
        });
        ASSERT_EQ(::read(report[0], &member, sizeof member), static_cast<ssize_t>(sizeof member));
        ::close(report[0]);
        bystander = ::fork();
        if (bystander == 0)
            pauses();

        // Until the member and the leader stand as the row has them, within a bound.
        const auto settled = [&] {
            const auto table = Processes::read();
            const auto leaderEntry =
                std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.pid == launch; });
            return leaderEntry != table.end() && leaderEntry->user == (row.asAnotherUser ? stranger : ::getuid()) &&
                   statusLine(member, "Threads:") == std::to_string(row.threads);
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!settled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(settled()) << "the launch never stood as the row has it within 30 s; member state "
                               << statusLine(member, "State:") << ", threads " << statusLine(member, "Threads:");
        EXPECT_TRUE(runs(member));

        const auto table = Processes::read();
        const auto recorded = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.pid == launch; });
        ASSERT_NE(recorded, table.end());
        const auto hertz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
        const Processes::Leader leader{launch, recorded->startTicks / hertz,
                                       (recorded->startTicks % hertz) * 1'000'000 / hertz, recorded->user};
        const auto adopter = Processes::self();
        auto found = pidsOf(Processes::members(table, leader, adopter));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, (std::vector<pid_t>{std::min(launch, member), std::max(launch, member)}))
            << "the launch's members are not the leader and the member";

        Processes::EndOptions options;
        options.grace = 200'000'000;
        options.killGrace = 10'000'000'000;
        EXPECT_TRUE(Processes::end(leader, adopter, options));
        EXPECT_FALSE(runs(member)) << "the member outlived the launch's end";
        EXPECT_FALSE(runs(launch));
        EXPECT_TRUE(runs(bystander)) << "a process outside the launch was ended";
        EXPECT_TRUE(Processes::members(Processes::read(), leader, adopter).empty()) << "the launch still reads as running";

    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
} // namespace pelorin
