#pragma once

// The walk from "/" to the journal root. Every level is opened relative to the one before,
// without following links, checked for its owner and mode, and kept open for the whole journal
// operation, so that the chain can prove before and after its work that no level was moved,
// replaced or loosened meanwhile.

#include "companion/agent/LocalGatewayLaunchJournal.h"

#include "base/UniqueFd.h"

#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// Shared with the installation's home chain: whether a POSIX ACL beyond the mode bits is on an
// object (nothing when that cannot be told).
std::optional<bool> carriesAccessControlList(int fd);

struct LocalGatewayLaunchJournal::Chain {
    std::vector<UniqueFd> fds;  // "/" first, the journal root last
    std::vector<std::string> names;  // names[i] is fds[i + 1] inside fds[i]
    std::vector<Identity> identities;  // one per descriptor, as it was opened
    int sharedAncestorFD = -1;  // ".tessary", one of fds, once the walk has passed it

    Chain() = default;
    Chain(Chain&&) noexcept = default;
    Chain& operator=(Chain&&) noexcept;
    ~Chain();

    // The journal root's descriptor.
    int root() const { return fds.back().get(); }

    // Every level still is what was opened, and still has its name in its parent; unsafeStorage
    // otherwise.
    Result<Done> validate() const;

    // Closes the deepest level first.
    void close();
};

} // namespace pelorin
