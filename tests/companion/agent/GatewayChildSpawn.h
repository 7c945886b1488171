#pragma once

// A stand-in gateway child for the owner's tests: a forked process that keeps the lifetime lock as
// descriptor 4 (when given one) and waits to be signalled, watched through a pidfd like the real
// child. It closes every other descriptor it inherited, so only descriptor 4 keeps the lock.

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayChildProcess.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>

namespace pelorin::test {

struct GatewayChildOptions {
    int lock = -1;  // becomes descriptor 4
    bool ignoreTerminate = false;
    int exitCode = -1;  // >= 0: exits at once with it instead of waiting
    std::function<void()> afterReap = {};  // handed to the handle's watcher
};

inline std::shared_ptr<LocalGatewayChildProcess> spawnGatewayChild(const GatewayChildOptions& options)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        if (options.ignoreTerminate)
            ::signal(SIGTERM, SIG_IGN);
        if (options.lock >= 0 && ::dup2(options.lock, 4) != 4)
            ::_exit(120);
        if (options.exitCode >= 0)
            ::_exit(options.exitCode);
        if (::write(ready[1], "r", 1) != 1)
            ::_exit(121);
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != 4 || options.lock < 0)
                ::close(fd);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (options.exitCode < 0) {
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!started)
            throw std::runtime_error("the child did not start");
    } else {
        ::close(ready[0]);
    }
    return LocalGatewayChildProcess::watch(pid, std::move(pidfd), options.afterReap);
}

} // namespace pelorin::test
