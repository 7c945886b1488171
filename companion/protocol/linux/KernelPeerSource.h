#pragma once

#include "companion/protocol/CompanionPeerSource.h"
#include "companion/protocol/linux/KernelPeerFacts.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace pelorin {

// The view of the process at the other end of a connected Unix-domain socket, read from the
// kernel: its credentials as SO_PEERCRED recorded them, its audit session from
// /proc/<pid>/sessionid and its executable from /proc/<pid>/exe. The process is pinned with a
// pidfd, and the reading counts only if that process is still the same live peer afterwards, so
// its pid cannot be handed to another process in the middle.
class KernelExecutableDigests;

class KernelPeerSource final : public CompanionPeerSource {
public:
    // The socket stays the caller's; so do the digests, when given, which must outlive this.
    explicit KernelPeerSource(int socketFd, KernelExecutableDigests* digests = nullptr)
        : socketFd_(socketFd), digests_(digests)
    {
    }

    std::optional<CompanionPeerView> observe(const CompanionRequirement* requirement) override;

private:
    int socketFd_;
    KernelExecutableDigests* digests_;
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

// The last program file's digest, kept while its status says it is the file that was hashed
// (base/ChangeTimes.h): every connection of the desk or the agent checks the same installed
// program, which is 2.7 MB to read and hash. Safe from any thread.
class KernelExecutableDigests {
public:
    // Of the file `name` in the folder, whose status was `file`.
    std::optional<std::string> digest(int folderFd, const char* name, const struct stat& file);

private:
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanos = 0;
        static Stamp of(const struct stat& status);
        bool operator==(const Stamp&) const = default;
    };
    std::mutex mutex_;
    std::optional<Stamp> stamp_;
    std::string digest_;
};

} // namespace pelorin
