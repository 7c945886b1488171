#pragma once

#include "companion/agent/CompanionConnection.h"
#include "companion/protocol/CompanionPeerSource.h"
#include "companion/protocol/CompanionTrust.h"
#include "companion/protocol/linux/KernelPeerFacts.h"
#include "companion/protocol/linux/KernelPeerSource.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {

// The desk at the other end of one admitted socket, pinned for the connection's life by a pidfd
// of the very process that connected. Every check reads the peer afresh, cheapest facts first
// (credentials, session, which file it runs), and reads the executable's digest only for the
// installed desk itself, from the listener's record while that file keeps its identity and change
// time: any write to a file moves its change time.
class CompanionConnectionPeer final : public CompanionPeerSource, public CompanionPeerLink {
public:
    // Nothing when the peer process cannot be pinned. The socket stays the caller's and must
    // outlive this object.
    static std::shared_ptr<CompanionConnectionPeer> pin(int socket, std::shared_ptr<KernelExecutableDigests> digests);

    std::optional<CompanionPeerView> observe(const CompanionRequirement* requirement) override;
    // The local-peer rule and the desk requirement on one fresh observation. That the admitted
    // process itself sent the request, the listener made sure as it read it (the sender the kernel
    // names with each message).
    bool acceptsPeer() override;
    // For admission, with the requirement every later check keeps: acceptsPeer(), and the peer
    // holds its end of the connection on descriptors of its present program, so that a program
    // that connected and then became the desk by an exec is not taken for it.
    bool admits(CompanionRequirement requirement);
    // That in two: the observation with the requirement, then the look at the peer's descriptors,
    // which walks them all (from any thread). A peer that hides its program (non-dumpable) hides
    // its descriptors too, and is taken without the look: no other process of the user can copy
    // what it holds.
    bool observedAdmits(CompanionRequirement requirement);
    bool holdsOwnConnection();
    // How many descriptors the peer holds, as its /proc folder tells; nothing where the kernel
    // does not say.
    std::optional<std::size_t> descriptorCount() const;
    pid_t pid() const { return peer_.pid; }
    // When the peer process started, in clock ticks since boot; nothing once it has gone.
    std::optional<std::uint64_t> started() const { return peer_.started(); }

private:
    CompanionConnectionPeer(int socket, KernelPinnedPeer peer, std::shared_ptr<KernelExecutableDigests> digests);
    // The local-peer rule and the requirement on one fresh observation.
    bool observedAccepted();

    int socket_;
    KernelPinnedPeer peer_;
    CompanionRequirement requirement_;
    std::shared_ptr<KernelExecutableDigests> digests_;
    // The last observation found a peer that hides its program; set with the requirement, before
    // the look at its descriptors.
    std::atomic<bool> hidden_{false};
};

} // namespace pelorin
