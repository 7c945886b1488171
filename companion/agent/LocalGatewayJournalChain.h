#pragma once

// The walk from "/" to a journal root, shared by the launch and the transfer journal. Every level
// is opened relative to the one before, without following links, checked for its owner and mode,
// and kept open for the whole journal operation, so that the chain can prove before and after its
// work that no level was moved, replaced or loosened meanwhile.

#include "companion/agent/LocalGatewayJournalFiles.h"

#include "base/UniqueFd.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// Shared with the installation's home chain: whether a POSIX ACL beyond the mode bits is on an
// object (nothing when that cannot be told).
std::optional<bool> carriesAccessControlList(int fd);

struct LocalGatewayJournalChain {
    using Files = LocalGatewayJournalFiles;
    using Identity = LocalGatewayJournalIdentity;
    template <class T>
    using Result = Files::Result<T>;
    using Done = Files::Done;

    std::vector<UniqueFd> fds;  // "/" first, the journal root last
    std::vector<std::string> names;  // names[i] is fds[i + 1] inside fds[i]
    std::vector<Identity> identities;  // one per descriptor, as it was opened
    int sharedAncestorFD = -1;  // ".tessary", one of fds, once the walk has passed it

    LocalGatewayJournalChain() = default;
    LocalGatewayJournalChain(LocalGatewayJournalChain&&) noexcept = default;
    LocalGatewayJournalChain& operator=(LocalGatewayJournalChain&&) noexcept;
    ~LocalGatewayJournalChain();

    // The journal root's descriptor.
    int root() const { return fds.back().get(); }

    // Every level still is what was opened, and still has its name in its parent; unsafeStorage
    // otherwise.
    Result<Done> validate() const;

    // Closes the deepest level first.
    void close();

    // ".tessary": the user's, no set-id or sticky bit, no group or other write, no ACL.
    static Result<Done> verifySharedAncestor(int fd);

    // One journal's walk. `levels` are the journal's own levels below the home directory, the
    // shared ancestor ".tessary" first; the ones after it must be the user's, exactly 0700.
    struct Walk {
        std::string home;
        std::span<const std::string_view> levels;
        // With `create`, levels from this index on are made when missing (0 makes ".tessary" too).
        std::size_t firstCreated = 1;
        bool create = false;
        // Nothing instead of a chain when one of the journal's levels is missing.
        bool allowMissing = false;
        Files::Synchronize synchronize;
    };
    // The chain to the journal root; unsafeStorage for a home path or level that breaks the rules
    // and when running as root or with differing real and effective user ids.
    static Result<std::optional<LocalGatewayJournalChain>> walk(const Walk& walk);
    // A walk's chain where the journal root must exist: unsafeStorage for none.
    static Result<LocalGatewayJournalChain> required(Result<std::optional<LocalGatewayJournalChain>> walked);
};

} // namespace pelorin
