#pragma once

#include "client/models/Host.h"
#include "client/models/RuntimeIdentity.h"
#include "client/models/UnifiedSession.h"

#include <optional>
#include <vector>

namespace pelorin {

// The managed session a window shows: a paired computer and one managed session on it.
struct ManagedSessionRoute {
    Host host;
    RuntimeIdentity target;

    // The route of a unified session row, only when it is unambiguously one managed session of
    // exactly one paired computer, known by its runtime alias.
    static std::optional<ManagedSessionRoute> resolve(const UnifiedSession& row, const std::vector<Host>& pairedHosts);

    bool operator==(const ManagedSessionRoute&) const = default;
};

} // namespace pelorin
