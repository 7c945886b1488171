// A launch's own control group: where the agent finds a subtree the system handed it, from
// process and mount tables the test writes; and, with real processes in a real group, that every
// process in the group is the launch's whatever it did to its numbers, user or environment, that
// nothing outside it is, and that the group's end ends its members and removes the group.

#include "companion/agent/LocalGatewayLaunchGroup.h"

#include "ControlGroupStage.h"
#include "LaunchKeeperRows.h"
#include "LaunchProcessKit.h"
#include "tests/base/RunStage.h"
#include "tests/support/SkipReport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace launch_group_test {

using Group = LocalGatewayLaunchGroup;
using test::pauses;
using test::runs;
using test::within30s;

const std::string operation = "0f8e2b4a-9c1d-4e6f-8a7b-3c2d1e0f9a8b";

void write(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The unified hierarchy as a mount table shows it, at `point`, showing its groups from `root` down.
std::string unifiedLine(const std::string& root, const std::string& point)
{
    return "35 24 0:30 " + root + " " + point + " rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw\n";
}

TEST(LaunchGroupTest, TheAgentsSubtreeIsItsOwnGroupOnlyWhereTheSystemHandedItToTheAgent)
{
    test::RunStage stage("group-places");
    const std::filesystem::path top = stage.path();
    // As root the folders are handed to a user that is not; no account is needed for that.
    const uid_t user = ::geteuid() == 0 ? 3'999'999'002 : ::geteuid();
    const std::string agentGroup = "/user.slice/user-1000.slice/user@1000.service/app.slice/agent.service";
    const std::string v1Lines = "25 24 0:22 / /sys/fs/cgroup/memory rw shared:5 - cgroup cgroup rw,memory\n";
    struct Row {
        const char* name;
        std::string cgroup;  // the agent's /proc/self/cgroup
        std::string mountinfo;  // where "@" is the stage's folder
        std::string folder;  // below the stage, made and handed to the user; empty: none made
        bool procsHanded = true;  // the group's process list is the user's too
        std::optional<uid_t> asUser;  // the agent's user, where not the one the folder went to
        std::optional<std::string> expected;  // below the stage
        bool marked = true;  // marked delegated, as a service manager marks what it hands over
    };
    const Row rows[] = {
        {"a unified hierarchy, the agent's group handed to it", "0::" + agentGroup + "\n",
         unifiedLine("/", "@/cg"), "/cg" + agentGroup, true, std::nullopt, "/cg" + agentGroup},
        {"a hybrid hierarchy: the unified one beside the others", v1Lines + "1:memory:/x\n0::/agent\n",
         v1Lines + unifiedLine("/", "@/cg/unified"), "/cg/unified/agent", true, std::nullopt, "/cg/unified/agent"},
        {"a mount point with a space in its name", "0::/agent\n", unifiedLine("/", "@/c\\040g"), "/c g/agent", true,
         std::nullopt, "/c g/agent"},
        {"a namespace that shows the hierarchy from the agent's service down", "0::/svc/agent\n",
         unifiedLine("/svc", "@/cg"), "/cg/agent", true, std::nullopt, "/cg/agent"},
        {"the agent's group is the namespace's root", "0::/svc\n", unifiedLine("/svc", "@/cg"), "/cg", true,
         std::nullopt, std::nullopt},
        {"the agent's group is outside what the mount shows", "0::/other/agent\n", unifiedLine("/svc", "@/cg"),
         "/cg/agent", true, std::nullopt, std::nullopt},
        {"the agent is in the hierarchy's root", "0::/\n", unifiedLine("/", "@/cg"), "/cg", true, std::nullopt,
         std::nullopt},
        {"only the older hierarchies", "1:memory:/x\n", v1Lines, "/cg/x", true, std::nullopt, std::nullopt},
        {"the unified hierarchy is not mounted", "0::/agent\n", v1Lines, "/cg/agent", true, std::nullopt, std::nullopt},
        {"the group's folder is another user's", "0::/agent\n", unifiedLine("/", "@/cg"), "/cg/agent", true,
         user + 1, std::nullopt},
        {"the group's process list was not handed over", "0::/agent\n", unifiedLine("/", "@/cg"), "/cg/agent", false,
         std::nullopt, std::nullopt},
        {"the agent is root", "0::/agent\n", unifiedLine("/", "@/cg"), "/cg/agent", true, uid_t{0}, std::nullopt},
        {"the user's group, not marked delegated", "0::/agent\n", unifiedLine("/", "@/cg"), "/cg/agent", true,
         std::nullopt, std::nullopt, false},
        {"the group's folder is not there", "0::/agent\n", unifiedLine("/", "@/cg"), "", true, std::nullopt,
         std::nullopt},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path root = top / std::to_string(index++);
        std::string mountinfo = row.mountinfo;
        for (std::size_t at; (at = mountinfo.find('@')) != std::string::npos;)
            mountinfo.replace(at, 1, root.string());
        write(root / "proc/self/cgroup", row.cgroup);
        write(root / "proc/self/mountinfo", mountinfo);
        if (!row.folder.empty()) {
            const std::filesystem::path folder = root.string() + row.folder;
            write(folder / "cgroup.procs", "");
            if (row.marked && ::setxattr(folder.c_str(), "user.delegate", "1", 1, 0) != 0) {
                test::skipRow(row.name, "the stage's file system keeps no extended attributes of users");
                continue;
            }
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(folder.c_str(), user, static_cast<gid_t>(-1)), 0);
                if (row.procsHanded)
                    ASSERT_EQ(::chown((folder / "cgroup.procs").c_str(), user, static_cast<gid_t>(-1)), 0);
            } else if (!row.procsHanded) {
                continue;  // only root can give the list to someone else; the folder row covers the rule
            }
        }
        const auto found = Group::delegatedSubtree((root / "proc").string(), row.asUser.value_or(user));
        const std::optional<std::string> expected =
            row.expected ? std::optional(root.string() + *row.expected) : std::nullopt;
        EXPECT_EQ(found, expected);
    }
}

// Rows: what the member did once its launch's leader (in the group before it started anything)
// had started it, crossed with whether the leader still runs (LaunchKeeperRows.h); the group is
// made for each row and removed by its end.
TEST(LaunchGroupTest, EveryProcessInTheGroupIsTheLaunchsWhateverItDidAndNothingOutsideIs)
{
    test::ControlGroupStage stage;
    if (!stage.ready())
        GTEST_SKIP() << stage.why();
    const std::string below = stage.path() + "/launch-" + operation + "/own";
    auto rows = test::everyKeepersRows();
    rows.push_back(
        {"a member that made a group of its own below the launch's and moved there", [below] {
             const int procs = ::mkdir(below.c_str(), 0755) == 0
                                   ? ::open((below + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC)
                                   : -1;
             if (procs < 0 || ::write(procs, "0", 1) != 1)
                 ::_exit(1);
             ::close(procs);
             pauses();
         }, 1, [below] { return test::ControlGroupStage::populated(below); }});
    std::optional<Group> group;
    const test::Keeper keeper{
        [&](pid_t leader) {
            group = Group::make(stage.path(), operation);
            return group && group->join(leader);
        },
        [&] { return std::optional(group->populated()); },
        [&] { return group->members(); },
        [&](const LocalGatewayLaunchProcesses::EndOptions& options) { return group->end(options); },
        [&] { return !Group::find(stage.path(), operation); },
        [&] {
            if (const auto left = Group::find(stage.path(), operation))
                (void)left->remove();
        },
    };
    test::expectEveryRowKeepsExactlyTheLaunch(rows, keeper, operation);
}

// A member that ignores the polite signal is ended by the group's kill, what it started after the
// polite signal with it; a group already empty ends at once; one that was never made is not found.
TEST(LaunchGroupTest, TheGroupsKillEndsWhatThePoliteSignalDidNot)
{
    test::ControlGroupStage stage;
    if (!stage.ready())
        GTEST_SKIP() << stage.why();
    EXPECT_FALSE(Group::find(stage.path(), operation));
    EXPECT_FALSE(Group::make(stage.path(), "not an operation"));
    const auto group = Group::make(stage.path(), operation);
    ASSERT_TRUE(group);
    EXPECT_FALSE(group->populated());
    LocalGatewayLaunchProcesses::EndOptions options;
    options.grace = 200'000'000;
    options.killGrace = 10'000'000'000;
    EXPECT_TRUE(group->end(options));
    EXPECT_FALSE(Group::find(stage.path(), operation));

    const auto again = Group::make(stage.path(), operation);
    ASSERT_TRUE(again);
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t stubborn = ::fork();
    if (stubborn == 0) {
        ::close(gate[1]);
        char go = 0;
        if (::read(gate[0], &go, 1) != 1)
            ::_exit(1);
        ::signal(SIGTERM, SIG_IGN);
        // On the polite signal it would start another; it never sees one.
        if (::fork() == 0)
            pauses();
        pauses();
    }
    ::close(gate[0]);
    ASSERT_TRUE(again->join(stubborn));
    ASSERT_EQ(::write(gate[1], "g", 1), 1);
    ::close(gate[1]);
    ASSERT_TRUE(within30s([&] { return again->members().size() == 2; })) << "the stubborn member never started its program";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(again->end(options));
    EXPECT_FALSE(runs(stubborn));
    EXPECT_FALSE(again->populated());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200))
        << "the member was killed before its grace";
    (void)::waitpid(stubborn, nullptr, 0);
}

} // namespace launch_group_test
} // namespace pelorin
