#pragma once

#include "companion/protocol/CompanionPeerSource.h"

#include <optional>

namespace pelorin {

// The view of the process at the other end of a connected Unix-domain socket, read from the
// kernel: its credentials as SO_PEERCRED recorded them, its audit session from
// /proc/<pid>/sessionid and its executable from /proc/<pid>/exe. The process is pinned with a
// pidfd, and the reading counts only if that process is still the same live peer afterwards, so
// its pid cannot be handed to another process in the middle.
class KernelPeerSource final : public CompanionPeerSource {
public:
    // The socket stays the caller's.
    explicit KernelPeerSource(int socketFd) : socketFd_(socketFd) {}

    std::optional<CompanionPeerView> observe(const CompanionRequirement* requirement) override;

private:
    int socketFd_;
};

} // namespace pelorin
