#pragma once

#include "base/UniqueFd.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace pelorin {

// What the kernel tells about the process at the other end of a connected Unix-domain socket.

// Its credentials as SO_PEERCRED recorded them at connect time.
std::optional<ucred> kernelPeerCredentials(int socketFd);

// A descriptor of the very process that made the connection, from the socket itself. Looking its
// pid up instead leaves a moment in which the peer may end and its pid pass to another process;
// only a kernel that cannot hand out the descriptor is asked by pid. None once the peer is gone.
UniqueFd kernelPeerProcess(int socketFd, pid_t pid);

// Still the same live process: a pidfd reads as ready once its process has ended.
bool kernelProcessRunning(int pidfd);

// The kernel's audit session id as it prints it in a sessionid file: decimal, at most a trailing
// line break. `directoryFd` may be AT_FDCWD.
std::optional<std::uint32_t> kernelAuditSession(int directoryFd, const char* name);

} // namespace pelorin
