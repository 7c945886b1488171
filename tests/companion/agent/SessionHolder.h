#pragma once

// What a login session holds beside the desk: a process that stands for the rest of it (the
// login's shell, the desktop session), so that the session goes on while the desk ends and starts
// again. Made in the session's first process as the user, between fork and exec (system calls
// only); it ends once the test lets it go, as a logout would, or once the test has gone.

#include "base/UniqueFd.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace pelorin::test {

class SessionHolder {
public:
    static constexpr const char* name = "session-holder";

    SessionHolder()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            waitOn_ = UniqueFd(ends[0]);
            letGo_ = UniqueFd(ends[1]);
        }
    }

    // In a process of the session, before it becomes anything else: forks the holder.
    void hold(uid_t user, gid_t group) const noexcept
    {
        const int waitOn = waitOn_.get();
        if (waitOn < 0 || ::fork() != 0)
            return;
        // Only its end of the pipe stays open: nothing its parent's starter waits to see closed.
        if (::dup2(waitOn, 0) != 0 || ::syscall(SYS_close_range, 1U, ~0U, 0U) != 0)
            ::_exit(120);
        ::prctl(PR_SET_NAME, name);
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
            ::_exit(121);
        for (char byte = 0;;) {
            const ssize_t n = ::read(0, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR))
                ::_exit(0);
        }
    }

    // The logout: the holder ends.
    void release() { letGo_.reset(); }

    // Whether the process is a holder.
    static bool is(pid_t pid)
    {
        const UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
        char text[32] = {};
        const ssize_t n = fd ? ::read(fd.get(), text, sizeof text - 1) : -1;
        return n > 0 && std::string(text, static_cast<std::size_t>(n)) == std::string(name) + "\n";
    }

private:
    UniqueFd waitOn_;
    UniqueFd letGo_;
};

} // namespace pelorin::test
