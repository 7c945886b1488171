#include "base/SpawnSignals.h"
#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

extern char** environ;

namespace pelorin {
namespace {

// The program each child runs: it ends with 0 only when it reads no signal blocked in itself.
constexpr const char* grep = "/usr/bin/grep";
char pattern[] = "^SigBlk:[[:space:]]*0+$";
char status[] = "/proc/self/status";
char quiet[] = "-Eq";
char name[] = "grep";
char* arguments[] = {name, quiet, pattern, status, nullptr};

enum class Start { spawnReset, forkUnblocked, forkAsIs };

pid_t start(Start how)
{
    if (how == Start::spawnReset) {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        pid_t pid = -1;
        const bool ready = resetSignalsOnSpawn(attributes, false) == 0
                           && ::posix_spawn(&pid, grep, nullptr, &attributes, arguments, environ) == 0;
        posix_spawnattr_destroy(&attributes);
        return ready ? pid : -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (how == Start::forkUnblocked)
            unblockSignalsInChild();
        ::execve(grep, arguments, environ);
        ::_exit(127);
    }
    return pid;
}

// The child's exit status once it has ended; none if it has not within a limit that only guards
// against a hang.
std::optional<int> exitOf(pid_t pid)
{
    const UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!ended)
        return std::nullopt;
    pollfd watch{ended.get(), POLLIN, 0};
    if (::poll(&watch, 1, 60'000) != 1)
        return std::nullopt;
    int code = 0;
    if (::waitpid(pid, &code, 0) != pid || !WIFEXITED(code))
        return std::nullopt;
    return WEXITSTATUS(code);
}

// Signals blocked in this thread, as a parent that reads its quit signals itself blocks them.
class BlockedSignals {
public:
    BlockedSignals()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : {SIGTERM, SIGINT, SIGUSR1})
            sigaddset(&blocked, signal);
        pthread_sigmask(SIG_BLOCK, &blocked, &before_);
    }
    ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t before_;
};

// What a parent blocks for itself must not reach the programs it starts.
TEST(SpawnSignalsTest, AChildStartsWithNoSignalBlocked)
{
    ASSERT_EQ(::access(grep, X_OK), 0) << grep << " reads the child's signal mask";
    const BlockedSignals blocked;

    const struct {
        Start how;
        int exit;  // 0: nothing blocked; 1: the parent's mask came along
        const char* label;
    } rows[] = {
        {Start::spawnReset, 0, "posix_spawn with resetSignalsOnSpawn"},
        {Start::forkUnblocked, 0, "fork with unblockSignalsInChild"},
        {Start::forkAsIs, 1, "a plain fork, which keeps the parent's mask"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const pid_t pid = start(row.how);
        ASSERT_GT(pid, 0) << std::strerror(errno);
        const auto exit = exitOf(pid);
        ASSERT_TRUE(exit) << "the child did not end within a minute";
        EXPECT_EQ(*exit, row.exit);
    }
}

} // namespace
} // namespace pelorin
