#pragma once

#include "base/UniqueFd.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace pelorin {

// What the kernel tells about the process at the other end of a connected Unix-domain socket.

// The process that made the connection, held for as long as this lives: its pidfd answers only
// for that process, and its /proc folder, opened while it lived, stays that process's own.
struct KernelPinnedPeer {
    pid_t pid = 0;
    uid_t uid = 0;  // effective, as SO_PEERCRED recorded it at connect time
    UniqueFd pidfd;
    UniqueFd proc;  // /proc/<pid>

    // Nothing when the peer has gone, or lies in a pid namespace this process cannot see.
    static std::optional<KernelPinnedPeer> pin(int socketFd);
    // Still the same live process, and still the one the socket names.
    bool current(int socketFd) const;
    // When the process started, in clock ticks since boot; nothing once it has gone. A process
    // cannot make itself older than it is.
    std::optional<std::uint64_t> started() const;
};

// Its credentials as SO_PEERCRED recorded them at connect time.
std::optional<ucred> kernelPeerCredentials(int socketFd);

// A descriptor of the very process that made the connection, from the socket itself. Looking its
// pid up instead leaves a moment in which the peer may end and its pid pass to another process;
// only a kernel that cannot hand out the descriptor is asked by pid. None once the peer is gone.
UniqueFd kernelPeerProcess(int socketFd, pid_t pid);

// Still the same live process: a pidfd reads as ready once its process has ended.
bool kernelProcessRunning(int pidfd);

// Whether the pinned process holds its end of the connection itself, on descriptors its present
// program made: each of its descriptors of that end closes on exec. A program that connects and
// then executes another keeps its end only on a descriptor without that flag, or not at all (a
// child it started holds it), so the program it became cannot be taken for the one that
// connected. False whenever it cannot be told.
bool kernelPeerHoldsConnection(const KernelPinnedPeer& peer, int socketFd);

// What the kernel tells of a waiting connection's peer before anything is read or made for it:
// its credentials as SO_PEERCRED recorded them and its audit session by pid. A refusal on these is
// final (a pid handed on since names a process that cannot hold the connection); an acceptance is
// only a first look, and the pinned checks follow.
bool kernelPeerPlainlyForeign(int socketFd, uid_t ownUID, std::optional<std::uint32_t> ownSession);

// The kernel's audit session id as it prints it in a sessionid file: decimal, at most a trailing
// line break. `directoryFd` may be AT_FDCWD.
std::optional<std::uint32_t> kernelAuditSession(int directoryFd, const char* name);

} // namespace pelorin
