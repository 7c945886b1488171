// Which processes belong to a launch, from a process table the test writes, and the end of a real
// launch's processes: a leader in a session of its own, a program in its group, one that left for
// a session of its own, and one left to the test as their subreaper.

#include "companion/agent/LocalGatewayLaunchBinding.h"
#include "companion/agent/LocalGatewayLaunchProcesses.h"

#include "LaunchProcessKit.h"

#include "tests/base/RunStage.h"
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
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

using Processes = LocalGatewayLaunchProcesses;
using test::bindingFor;
using test::execMarked;
using test::runs;
using test::statusLine;
using test::within30s;
using Entry = Processes::Entry;

constexpr uid_t owner = 1000;
constexpr pid_t agent = 100;
constexpr pid_t agentSession = 90;
constexpr pid_t leader = 200;
const std::string operation = "0f8e2b4a-9c1d-4e6f-8a7b-3c2d1e0f9a8b";
const std::string otherOperation = "6b1c0d2e-3f4a-4b5c-9d6e-7f8a9b0c1d2e";

// The leader started at tick 5000; the clock's ticks per second decide what that is in seconds.
Processes::Leader recordedLeader()
{
    const auto hertz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    return {leader, 5000 / hertz, (5000 % hertz) * 1'000'000 / hertz, owner, operation};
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
    std::map<pid_t, std::string> marks = {};  // the operation each marked process's binding names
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
        {"the leader gone, the programs it left in its session and group, marked",
         {agentItself, entry(201, 1, leader, leader), entry(210, 1, leader, 210)}, {201, 210},
         {{201, operation}, {210, operation}}},
        {"the leader gone, a stranger that led a session of its number and left",
         {agentItself, entry(211, 1, leader, leader)}, {}},
        {"the leader gone, a stranger in a group of its number", {agentItself, entry(212, 1, leader, 212)}, {}},
        {"the leader gone, a program marked by another launch", {agentItself, entry(213, 1, leader, leader)}, {},
         {{213, otherOperation}}},
        {"the leader's pid taken by another process: the numbers were free",
         {entry(leader, 1, leader, leader, 9000), entry(201, 1, leader, leader)}, {}},
        {"the leader's pid taken by another process, a program of the launch left marked",
         {entry(leader, 1, leader, leader, 9000), entry(201, 1, leader, leader)}, {201}, {{201, operation}}},
        {"another user's process in the session is not signalled",
         {theLeader, entry(204, leader, leader, leader, 6000, 0)}, {leader}},
        {"a zombie runs no more", {theLeader, entry(205, leader, leader, leader, 6000, owner, true)}, {leader}},
        {"what the launch left to the agent in a session of its own, marked, and below it",
         {agentItself, entry(206, agent, 206, 206), entry(207, 206, 206, 206)}, {206, 207}, {{206, operation}}},
        {"what another program of the agent's left to it (the screen-control helper's daemon)",
         {agentItself, theLeader, entry(214, agent, 214, 214)}, {leader}},
        {"the agent's own children in its own session are not the launch's",
         {agentItself, entry(208, agent, agentSession, agentSession)}, {}},
        {"the child the agent watches itself is not an adoptee", {agentItself, entry(209, agent, 209, 209)}, {}},
        {"without an adopter, what was left to the agent is not seen",
         {agentItself, theLeader, entry(206, agent, 206, 206)}, {leader}, {{206, operation}}, false},
        {"unrelated processes of the user", {theLeader, entry(300, 1, 300, 300), entry(301, 300, 300, 300)}, {leader}},
    };
    for (const auto& c : cases) {
        const Processes::Adopter adopter{agent, agentSession, {209}};
        const Processes::Mark mark = [&](pid_t pid) -> std::optional<std::string> {
            const auto found = c.marks.find(pid);
            return found == c.marks.end() ? std::nullopt : std::optional(found->second);
        };
        auto found = pidsOf(Processes::members(c.table, recordedLeader(),
                                               c.adopting ? std::optional(adopter) : std::nullopt, mark));
        std::sort(found.begin(), found.end());
        auto expected = c.members;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.name;
    }
}

// A process's mark as its environment holds it, in a process folder the test writes: found
// wherever the binding's entry stands, however long what comes before it, and only under its own
// name; where the first thread has ended (its environ reads empty), through a thread that runs.
TEST(LaunchProcessesTest, TheMarkIsTheOperationTheEnvironmentsBindingNames)
{
    const std::string binding = bindingFor(operation);
    struct Row {
        const char* name;
        std::string environment;  // as /proc/<pid>/environ holds it
        std::optional<std::string> mark;
        std::optional<std::string> otherThread = std::nullopt;  // /proc/<pid>/task/4243/environ
    };
    const Row rows[] = {
        {"the binding alone", binding + '\0', operation},
        {"after a long entry", "LONG=" + std::string(40000, 'x') + '\0' + binding + '\0' + "PATH=/bin" + '\0', operation},
        {"last, without its closing byte", "HOME=/h" + std::string(1, '\0') + binding, operation},
        {"another launch's", bindingFor(otherOperation) + '\0', otherOperation},
        {"no binding", "HOME=/h" + std::string(1, '\0') + "PATH=/bin" + '\0', std::nullopt},
        {"the name inside another entry's", "X" + binding + '\0', std::nullopt},
        {"a binding cut short", binding.substr(0, binding.size() - 3) + '\0', std::nullopt},
        {"empty", "", std::nullopt},
        {"the first thread ended, another runs", "", operation, binding + '\0'},
        {"the first thread ended, another runs without a binding", "", std::nullopt, "HOME=/h" + std::string(1, '\0')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::RunStage proc("marks");
        std::filesystem::create_directory(proc.path() + "/4242");
        std::ofstream(proc.path() + "/4242/environ", std::ios::binary) << row.environment;
        std::filesystem::create_directories(proc.path() + "/4242/task/4242");
        std::ofstream(proc.path() + "/4242/task/4242/environ", std::ios::binary) << row.environment;
        if (row.otherThread) {
            std::filesystem::create_directory(proc.path() + "/4242/task/4243");
            std::ofstream(proc.path() + "/4242/task/4243/environ", std::ios::binary) << *row.otherThread;
        }
        EXPECT_EQ(Processes::markOf(4242, proc.path()), row.mark);
    }
    EXPECT_EQ(Processes::markOf(4242, "/nonexistent-proc"), std::nullopt) << "a process gone";
}

// A launch leader of the test's: it leads a session of its own, forks one program that runs
// `program` (never returning), and then runs `then` (never returning). Its pid and the program's;
// 0 for the program when the leader never told it.
std::pair<pid_t, pid_t> startLeader(const std::function<void()>& program, const std::function<void()>& then)
{
    int report[2];
    if (::pipe(report) != 0)
        return {0, 0};
    const pid_t leader = ::fork();
    if (leader == 0) {
        ::close(report[0]);
        if (::setsid() < 0)
            ::_exit(1);
        const pid_t child = ::fork();
        if (child == 0)
            program();
        (void)!::write(report[1], &child, sizeof child);
        then();
    }
    ::close(report[1]);
    pid_t child = 0;
    if (leader < 0 || ::read(report[0], &child, sizeof child) != static_cast<ssize_t>(sizeof child))
        child = 0;
    ::close(report[0]);
    return {leader, child};
}

TEST(LaunchProcessesTest, EndingALaunchEndsEveryProcessOfItAndNothingElse)
{
    // The test stands for the agent: what the launch's programs leave comes to it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string marked = bindingFor(operation);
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
                // A program the gateway ran, so it carries the launch's binding; it ignores the
                // polite signal, which stays ignored across the exec.
                ::setsid();
                ::signal(SIGTERM, SIG_IGN);
                execMarked(marked);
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
                                   (recorded->startTicks % hertz) * 1'000'000 / hertz, ::geteuid(), operation};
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
        pid_t launch = 0;
        pid_t member = 0;
        std::tie(launch, member) = startLeader(row.member, [&] {
            if (row.asAnotherUser && ::setresuid(stranger, stranger, stranger) != 0)
                ::_exit(1);
            pauses();
        });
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
        ASSERT_GT(launch, 0);
        ASSERT_GT(member, 0);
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
        ASSERT_TRUE(within30s(settled)) << "the launch never stood as the row has it within 30 s; member state "
                               << statusLine(member, "State:") << ", threads " << statusLine(member, "Threads:");
        EXPECT_TRUE(runs(member));

        const auto table = Processes::read();
        const auto recorded = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.pid == launch; });
        ASSERT_NE(recorded, table.end());
        const auto hertz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
        const Processes::Leader leader{launch, recorded->startTicks / hertz,
                                       (recorded->startTicks % hertz) * 1'000'000 / hertz, recorded->user, operation};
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

// Once the leader has gone, its numbers prove nothing: a program the test runs stands for each
// process, left in a session of the old leader's number and to the test as the subreaper above
// it, and only one that carries the launch's mark is the launch's. The others (a stranger that
// took the leader's pid, led a session of that number and left; a program of another launch)
// are neither counted nor ended.
TEST(LaunchProcessesTest, AfterTheLeaderHasGoneOnlyWhatCarriesTheLaunchsMarkIsItsOwn)
{
    struct Row {
        const char* name;
        std::optional<std::string> markedBy;  // the operation the left program's binding names
        bool member;
    };
    const Row rows[] = {
        {"a program the launch left, carrying its mark", operation, true},
        {"a stranger that took the leader's pid, led a session of that number and left its program", std::nullopt,
         false},
        {"a program another launch left, carrying that launch's mark", otherOperation, false},
    };
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<std::string> binding = row.markedBy ? std::optional(bindingFor(*row.markedBy)) : std::nullopt;
        // The process at the recorded leader's pid: it leads a session, leaves a program in it and ends.
        pid_t gone = 0;
        pid_t left = 0;
        std::tie(gone, left) = startLeader(
            [&] {
                if (binding)
                    execMarked(*binding);
                for (;;)
                    ::pause();
            },
            [] { ::_exit(0); });
        const std::shared_ptr<void> ends(nullptr, [&](void*) {
            if (left > 0) {
                ::kill(left, SIGKILL);
                (void)::waitpid(left, nullptr, 0);
            }
        });
        ASSERT_GT(left, 0);
        ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
        // Left to the test, in the gone leader's session, its environment as the row has it.
        const auto standing = [&] {
            const auto table = Processes::read();
            const auto at = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.pid == left; });
            return at != table.end() && at->parent == ::getpid() && at->session == gone
                   && Processes::markOf(left) == row.markedBy;
        };
        ASSERT_TRUE(within30s(standing)) << "the left program never stood in the gone leader's session, marked as the row has "
                                   "it, within 30 s";

        // As the journal recorded the launch's leader: a start before anything of the row.
        const Processes::Leader leader{gone, 1, 0, ::getuid(), operation};
        const auto adopter = Processes::self();
        const auto found = pidsOf(Processes::members(Processes::read(), leader, adopter));
        EXPECT_EQ(found, row.member ? std::vector<pid_t>{left} : std::vector<pid_t>{});
        Processes::EndOptions options;
        options.grace = 200'000'000;
        options.killGrace = 10'000'000'000;
        EXPECT_TRUE(Processes::end(leader, adopter, options));
        EXPECT_EQ(runs(left), !row.member) << (row.member ? "the launch's program outlived its end"
                                                          : "a program not of the launch was ended");
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
} // namespace pelorin
