// A launch's own scope with the user's service manager, against the manager double on a private
// bus: every process of the scope is the launch's whatever it did to its numbers, user or
// environment, nothing outside it is, and the scope's end ends its members and the manager then
// forgets the unit; a manager that refused the start, whose job failed, or that cannot be asked
// leaves no scope, and one that went after the start answers nothing either way.

#include "companion/agent/LocalGatewayLaunchScope.h"

#include "LaunchKeeperRows.h"
#include "LaunchProcessKit.h"
#include "ServiceManagerStage.h"
#include "tests/base/RunStage.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {
namespace launch_scope_test {

using Scope = LocalGatewayLaunchScope;
using test::pauses;

const std::string operation = "6a1f0c3e-2b4d-4e8f-9a7c-5d3e2f1a0b9c";

// The user's bus, for this test only, is the one it names; the test's own comes back after.
class UserBus {
public:
    explicit UserBus(const std::string& address)
    {
        if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            before_ = before;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~UserBus()
    {
        if (before_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", before_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    UserBus(const UserBus&) = delete;
    UserBus& operator=(const UserBus&) = delete;

private:
    std::optional<std::string> before_;
};

// A gateway child of the test's own that waits; ended with the object.
class Child {
public:
    Child() : pid_(::fork())
    {
        if (pid_ == 0)
            pauses();
    }
    ~Child()
    {
        ::kill(pid_, SIGKILL);
        (void)::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// Rows: what the member did once its launch's leader (in the scope before it started anything)
// had started it, crossed with whether the leader still runs (LaunchKeeperRows.h).
TEST(LaunchScopeTest, EveryProcessInTheScopeIsTheLaunchsWhateverItDidAndNothingOutsideIs)
{
    test::ServiceManagerStage manager;
    if (!manager.ready())
        GTEST_SKIP() << manager.why();
    const UserBus bus(manager.address());
    std::optional<Scope> scope;
    const test::Keeper keeper{
        [&](pid_t leader) {
            scope = Scope::make(leader, operation);
            return scope.has_value();
        },
        [&] { return scope->populated(); },
        [&] { return scope->members().value_or(std::vector<pid_t>{}); },
        [&](const LocalGatewayLaunchProcesses::EndOptions& options) { return scope->end(options); },
        [&] {
            struct stat info {};
            return !Scope::find(operation) && ::stat(manager.groupOf(Scope::unitName(operation)).c_str(), &info) != 0;
        },
        [&] {
            if (const auto left = Scope::find(operation))
                (void)left->end({});
        },
    };
    test::expectEveryRowKeepsExactlyTheLaunch(test::everyKeepersRows(), keeper, operation);
}

// A member that ignores the polite signal is ended by the manager's SIGKILL once the grace is over.
TEST(LaunchScopeTest, TheManagersKillEndsWhatThePoliteSignalDidNot)
{
    test::ServiceManagerStage manager;
    if (!manager.ready())
        GTEST_SKIP() << manager.why();
    const UserBus bus(manager.address());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t stubborn = ::fork();
    if (stubborn == 0) {
        ::signal(SIGTERM, SIG_IGN);
        ::close(ready[0]);
        (void)!::write(ready[1], "r", 1);
        pauses();
    }
    ::close(ready[1]);
    char seen = 0;
    ASSERT_EQ(::read(ready[0], &seen, 1), 1) << "the stubborn member never said it ignores SIGTERM";
    ::close(ready[0]);
    const auto scope = Scope::make(stubborn, operation);
    ASSERT_TRUE(scope);
    LocalGatewayLaunchProcesses::EndOptions options;
    options.grace = 200'000'000;
    options.killGrace = 10'000'000'000;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(scope->end(options));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200))
        << "the member was killed before its grace";
    EXPECT_FALSE(test::runs(stubborn));
    EXPECT_FALSE(Scope::find(operation));
    (void)::waitpid(stubborn, nullptr, 0);
}

// Rows: what the manager answers a start that it does not carry out. No scope is made, none is
// found (so the launch goes by its numbers and mark), and the child runs on where it was.
TEST(LaunchScopeTest, AStartTheManagerDoesNotCarryOutLeavesNoScope)
{
    test::ServiceManagerStage manager;
    if (!manager.ready())
        GTEST_SKIP() << manager.why();
    const UserBus bus(manager.address());
    struct Row {
        const char* name;
        const char* fault;
    };
    const Row rows[] = {
        {"the manager refuses the start", "refuse"},
        {"the manager's job for the scope fails", "fail"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        manager.fault(row.fault);
        const Child child;
        EXPECT_FALSE(Scope::make(child.pid(), operation));
        EXPECT_FALSE(Scope::find(operation));
        EXPECT_TRUE(test::runs(child.pid()));
        struct stat info {};
        EXPECT_NE(::stat(manager.groupOf(Scope::unitName(operation)).c_str(), &info), 0)
            << "a group was kept for a scope that was not made";
    }
}

// A manager that went after the scope was made cannot say whether anything of the launch runs:
// the scope answers nothing, and its end does not claim the launch ended.
TEST(LaunchScopeTest, AManagerThatWentAnswersNothingEitherWay)
{
    test::ServiceManagerStage manager;
    if (!manager.ready())
        GTEST_SKIP() << manager.why();
    const UserBus bus(manager.address());
    const Child child;
    const auto scope = Scope::make(child.pid(), operation);
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->members(), std::optional(std::vector<pid_t>{child.pid()}));
    manager.stopManager();
    EXPECT_EQ(scope->populated(), std::nullopt);
    EXPECT_EQ(scope->members(), std::nullopt);
    LocalGatewayLaunchProcesses::EndOptions options;
    options.grace = 100'000'000;
    options.killGrace = 100'000'000;
    EXPECT_FALSE(scope->end(options));
    EXPECT_FALSE(Scope::find(operation));
    EXPECT_TRUE(test::runs(child.pid()));
}

// Where no bus answers at all there is no scope to make or find.
TEST(LaunchScopeTest, WithoutAUserBusThereIsNoScope)
{
    test::RunStage stage("no-bus");
    const UserBus bus("unix:path=" + stage.path() + "/bus");
    const Child child;
    EXPECT_FALSE(Scope::make(child.pid(), operation));
    EXPECT_FALSE(Scope::find(operation));
    EXPECT_TRUE(test::runs(child.pid()));
}

} // namespace launch_scope_test
} // namespace pelorin
