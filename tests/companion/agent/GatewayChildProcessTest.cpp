/*
 * Runs real child processes and checks what their handle reports: running until an outcome is
 * written, then how the child ended. A signal may go out only before the child is reaped, since
 * its pid can be reused afterwards. The afterReap hook lets a test hold the watcher in the gap
 * between reaping and writing.
 */
#include "GatewayChildSpawn.h"

#include "companion/agent/LocalGatewayChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <future>
#include <memory>

namespace pelorin {
namespace gateway_child_process_test {

using Child = LocalGatewayChildProcess;
using Outcome = Child::Outcome;

TEST(GatewayChildProcess, TheWatcherWritesHowTheChildEnded)
{
    const auto exited = test::spawnGatewayChild({.exitCode = 3});
    // The second value is the raw wait status, which carries the exit code in its second byte: 3
    // << 8 is 768.
    EXPECT_EQ(exited->waitForTermination(), Outcome::exited(3, 3 << 8));

    const auto killed = test::spawnGatewayChild({});
    EXPECT_TRUE(killed->result().isRunning());
    EXPECT_EQ(killed->signalIfRunning(SIGKILL), Child::SignalResult::sent);
    EXPECT_EQ(killed->waitForTermination(), Outcome::signaled(SIGKILL, SIGKILL));
    EXPECT_EQ(killed->signalIfRunning(SIGTERM), Child::SignalResult::notRunning);
}

TEST(GatewayChildProcess, AChildReapedBeforeItsOutcomeIsWrittenIsSignalledByNobody)
{
    std::promise<void> reaped;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // A std::function needs a copyable callable, so the shared_future is captured by value, where
    // a plain future could not be.
    const auto child = test::spawnGatewayChild({.afterReap = [&reaped, released] {
        reaped.set_value();
        released.wait();
    }});
    // Ended and reaped: its pid may already be another process's.
    ::kill(child->pid(), SIGKILL);
    reaped.get_future().wait();

    EXPECT_TRUE(child->result().isRunning());
    EXPECT_EQ(child->signalIfRunning(SIGTERM), Child::SignalResult::failed);
    // Until this the watcher sits in the hook, so waiting for termination any earlier would block
    // for ever.
    release.set_value();
    EXPECT_EQ(child->waitForTermination(), Outcome::signaled(SIGKILL, SIGKILL));
}

TEST(GatewayChildProcess, AHandleWithoutAPidfdCannotBeSignalledOrWaitedFor)
{
    const auto child = Child::watch(4242, UniqueFd());
    EXPECT_FALSE(child->signalable());
    EXPECT_EQ(child->result(), Outcome::waitUnavailable());
    EXPECT_EQ(child->signalIfRunning(SIGTERM), Child::SignalResult::notRunning);
}

TEST(GatewayChildProcess, AChildThatCannotBeWatchedIsEndedAtOnceWithItsOutcomeKept)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (;;)
            ::pause();
    }
    const auto child = Child::endUnwatched(pid);
    // Read without waiting first: endUnwatched must have killed and reaped the child before it
    // returned.
    EXPECT_EQ(child->result(), Outcome::signaled(SIGKILL, SIGKILL));
    EXPECT_EQ(child->waitForTermination(), Outcome::signaled(SIGKILL, SIGKILL));
    EXPECT_EQ(child->signalIfRunning(SIGTERM), Child::SignalResult::notRunning);
    // Reaped already: nothing of it is left to wait for.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

} // namespace gateway_child_process_test
} // namespace pelorin
