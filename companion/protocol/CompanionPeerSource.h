#pragma once

#include "companion/protocol/CompanionPeerView.h"

#include <optional>

namespace pelorin {

struct CompanionRequirement;

// Where the view of a connection's peer comes from: the kernel (KernelPeerSource), or a test's
// fixed view.
class CompanionPeerSource {
public:
    virtual ~CompanionPeerSource() = default;

    // Reads both ends afresh. With a requirement it also reads the peer's executable digest and
    // the installed program the requirement names. Nothing when the peer process cannot be
    // pinned for the whole reading.
    virtual std::optional<CompanionPeerView> observe(const CompanionRequirement* requirement) = 0;
};

} // namespace pelorin
