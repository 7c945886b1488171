#pragma once

// The membership table every keeper of a launch's processes answers (its control group, its scope
// with the service manager): a row's member is started by the launch's leader once the leader is
// in the keeper, beside two programs of the owner's that are not although they hold what the other
// roads go by: one carries the launch's mark in its environment, one is in the leader's own
// session and group, started before the leader entered. Asserted: the keeper reads running while
// anything of it runs, lists exactly its members, its end ends them and the keeper goes, and both
// strangers run on.

#include "companion/agent/LocalGatewayLaunchProcesses.h"

#include "LaunchProcessKit.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test {

struct KeeperRow {
    const char* name;
    std::function<void()> member;  // runs in the member, never returns
    int threads = 1;
    std::function<bool()> settled = {};  // what else stands before the row asserts
};

// The rows every keeper answers: what the member did once the leader had started it.
inline std::vector<KeeperRow> everyKeepersRows()
{
    static constexpr uid_t stranger = 3'999'999'001;
    return {
        {"a member in the leader's session and group", pauses},
        {"a member that leads a session of its own", [] {
             ::setsid();
             pauses();
         }},
        {"a member that cleared its environment and left for a session of its own, as a daemon does", [] {
             ::setsid();
             char* const arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("1000"), nullptr};
             char* const none[] = {nullptr};
             ::execve("/bin/sleep", arguments, none);
             ::_exit(127);
         }},
        {"a member whose first thread ended while another runs on", [] {
             pthread_t other;
             if (::pthread_create(&other, nullptr, [](void*) -> void* { pauses(); }, nullptr) != 0)
                 ::_exit(1);
             ::syscall(SYS_exit, 0);
         }, 2},
        {"a member whose effective user is root and real user another's, as a setuid program's", [] {
             if (::setresuid(stranger, 0, 0) != 0)
                 ::_exit(1);
             pauses();
         }},
    };
}

// What the table asks of a keeper; each is asked on the row's launch.
struct Keeper {
    std::function<bool(pid_t leader)> take;  // the leader enters, while it waits at its gate
    std::function<std::optional<bool>()> populated;
    std::function<std::vector<pid_t>()> members;
    std::function<bool(const LocalGatewayLaunchProcesses::EndOptions&)> end;
    std::function<bool()> gone;  // nothing is left of the keeper
    std::function<void()> clear;  // whatever the row left of the keeper is removed
};

// One row; the test must be the child subreaper of what its leaders leave.
inline void expectKeepsExactlyTheLaunch(const KeeperRow& row, bool leaderEnds, const Keeper& keeper,
                                        const std::string& operation)
{
    SCOPED_TRACE(std::string(row.name) + (leaderEnds ? ", the leader ended" : ", the leader runs"));
    int gate[2], report[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(report), 0);
    // The leader: a session of its own; a program of the owner's that it starts at once; then,
    // past its gate (once in the keeper), the member.
    std::fflush(nullptr);
    const pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        ::close(gate[1]);
        ::close(report[0]);
        if (::setsid() < 0)
            ::_exit(1);
        const pid_t early = ::fork();
        if (early == 0)
            pauses();
        (void)!::write(report[1], &early, sizeof early);
        char go = 0;
        if (::read(gate[0], &go, 1) != 1)
            ::_exit(1);
        const pid_t member = ::fork();
        if (member == 0)
            row.member();
        (void)!::write(report[1], &member, sizeof member);
        if (leaderEnds)
            ::_exit(0);
        pauses();
    }
    ::close(gate[0]);
    ::close(report[1]);
    pid_t early = 0;
    ASSERT_EQ(::read(report[0], &early, sizeof early), static_cast<ssize_t>(sizeof early));
    pid_t member = 0;
    pid_t carriesMark = 0;
    const std::shared_ptr<void> ends(nullptr, [&](void*) {
        for (const pid_t pid : {leader, early, member, carriesMark}) {
            if (pid <= 0)
                continue;
            ::kill(pid, SIGKILL);
            (void)::waitpid(pid, nullptr, 0);
        }
        keeper.clear();
    });
    EXPECT_TRUE(keeper.take(leader));
    ASSERT_EQ(::write(gate[1], "g", 1), 1);
    ::close(gate[1]);
    ASSERT_EQ(::read(report[0], &member, sizeof member), static_cast<ssize_t>(sizeof member));
    ::close(report[0]);
    static const std::string marked = bindingFor(operation);
    carriesMark = ::fork();
    if (carriesMark == 0)
        execMarked(marked);
    if (leaderEnds)
        ASSERT_EQ(::waitpid(leader, nullptr, 0), leader);
    const auto stands = [&] {
        return statusLine(member, "Threads:") == std::to_string(row.threads) && (!row.settled || row.settled());
    };
    ASSERT_TRUE(within30s(stands)) << "the member never stood as the row has it within 30 s";

    EXPECT_EQ(keeper.populated(), std::optional(true));
    auto found = keeper.members();
    std::sort(found.begin(), found.end());
    std::vector<pid_t> expected{member};
    if (!leaderEnds)
        expected.push_back(leader);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << "the keeper's members are not the launch's";

    LocalGatewayLaunchProcesses::EndOptions options;
    options.grace = 200'000'000;
    options.killGrace = 10'000'000'000;
    EXPECT_TRUE(keeper.end(options));
    EXPECT_FALSE(runs(member)) << "the member outlived the launch's end";
    EXPECT_FALSE(runs(leader));
    EXPECT_TRUE(runs(early)) << "a program in the leader's session but not in the keeper was ended";
    EXPECT_TRUE(runs(carriesMark)) << "a program with the launch's mark but not in the keeper was ended";
    EXPECT_EQ(keeper.populated(), std::optional(false));
    EXPECT_TRUE(keeper.gone()) << "the ended launch's keeper is still there";
}

// Every row, the leader running and ended, with the test as the subreaper of what leaders leave.
inline void expectEveryRowKeepsExactlyTheLaunch(const std::vector<KeeperRow>& rows, const Keeper& keeper,
                                                const std::string& operation)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const bool leaderEnds : {false, true})
        for (const auto& row : rows)
            expectKeepsExactlyTheLaunch(row, leaderEnds, keeper, operation);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace pelorin::test
