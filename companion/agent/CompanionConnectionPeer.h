#pragma once

#include "base/UniqueFd.h"
#include "companion/agent/CompanionConnection.h"
#include "companion/protocol/CompanionPeerSource.h"
#include "companion/protocol/CompanionTrust.h"

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelorin {

// The desk at the other end of one admitted socket, pinned for the connection's life by a pidfd
// of the very process that connected. Every check reads the peer afresh (credentials, session,
// executable), but the executable is hashed only when it or the installed program may have
// changed: their device, inode and change time are compared with those of the last hashing, and
// any write to a file moves its change time.
class CompanionConnectionPeer final : public CompanionPeerSource, public CompanionPeerLink {
public:
    // Nothing when the peer process cannot be pinned. The socket stays the caller's and must
    // outlive this object.
    static std::shared_ptr<CompanionConnectionPeer> pin(int socket, CompanionRequirement requirement);

    std::optional<CompanionPeerView> observe(const CompanionRequirement* requirement) override;
    // The local-peer rule and the desk requirement on one fresh observation.
    bool acceptsPeer() override;

    // How many times the executable was hashed (a repeated check should not hash again).
    int hashings() const;

private:
    struct Stamp {
        FileIdentity file;
        std::int64_t changeSeconds = 0;
        std::int64_t changeNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Hashed {
        Stamp executable;
        Stamp installed;
        std::string digest;
    };

    CompanionConnectionPeer(int socket, pid_t pid, uid_t uid, UniqueFd pidfd, UniqueFd proc,
                            CompanionRequirement requirement);

    std::optional<std::string> digest(const Stamp& executable, const std::optional<Stamp>& installed);

    int socket_;
    pid_t pid_;
    uid_t uid_;
    UniqueFd pidfd_;
    UniqueFd proc_;  // /proc/<pid> of the pinned process
    CompanionRequirement requirement_;
    mutable std::mutex mutex_;
    std::optional<Hashed> hashed_;
    int hashings_ = 0;
};

} // namespace pelorin
