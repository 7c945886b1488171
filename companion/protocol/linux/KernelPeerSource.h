#pragma once

#include "companion/protocol/CompanionPeerSource.h"
#include "companion/protocol/linux/KernelPeerFacts.h"

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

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

// The digest of the program file `name` in the folder leads to, whose status was `file`: the
// peer's own link to its executable (/proc/<pid>/exe), or for a peer that hides it (non-dumpable)
// the installed program in its install folder.
using KernelExecutableDigest =
    std::function<std::optional<std::string>(int folderFd, const char* name, const struct stat& file)>;

// One look at a pinned peer, cheapest facts first: the users, the sessions and which file the
// peer runs, and with a requirement the installed program it names, reached through its install
// folder (CompanionInstallFolder). The digest is asked for last, and only of a peer the local-peer
// rule accepts whose executable is the installed program itself, so that no other process costs
// a reading of its program; or, for a peer that hides its executable, of the installed program
// when it last changed before the peer began (its start time in /proc/<pid>/stat, which stays
// readable).
std::optional<CompanionPeerView> observeKernelPeer(int socketFd, const KernelPinnedPeer& peer,
                                                   const CompanionRequirement* requirement,
                                                   const KernelExecutableDigest& digest);

// The digest of the very file whose status was read.
std::optional<std::string> kernelExecutableDigest(int folderFd, const char* name, const struct stat& file);

} // namespace pelorin
