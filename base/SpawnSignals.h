#pragma once

#include <pthread.h>
#include <signal.h>
#include <spawn.h>

namespace pelorin {

// Sets spawn attributes so the child starts with no signal blocked and every signal at its
// default: a parent that blocks the signals it reads itself, or ignores SIGPIPE, must not hand
// that on. With `ownSession` the child also leads a session of its own, so ending the parent's
// process group does not end it.
inline int resetSignalsOnSpawn(posix_spawnattr_t& attributes, bool ownSession)
{
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    if (const int failed = posix_spawnattr_setsigmask(&attributes, &none); failed != 0)
        return failed;
    if (const int failed = posix_spawnattr_setsigdefault(&attributes, &all); failed != 0)
        return failed;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownSession)
        flags |= POSIX_SPAWN_SETSID;
    return posix_spawnattr_setflags(&attributes, flags);
}

// The same start for a child made with fork, called between fork and exec: no signal blocked (a
// handler the parent set is reset by exec itself). Async-signal-safe.
inline void unblockSignalsInChild()
{
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

} // namespace pelorin
