#pragma once

#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionFailure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct stat;

namespace pelorin {

// Which gateway installation the state directory holds, and in which credential revision. The
// revision changes whenever the host id or token file is replaced or rewritten.
struct LocalGatewaySnapshot {
    std::string hostID;  // canonical lower-case UUID
    std::string revision;  // 64 lower-case hexadecimal digits

    bool operator==(const LocalGatewaySnapshot&) const = default;
};

// What the companion knows of its user before it reads anything: the home directory, taken once
// from the password database of the real user id when the agent starts. The private state
// directory is `home` + "/.tessary/vantra".
//
// Every read walks afresh from the home directory, one component at a time without following
// links, and trusts a file only when its identity is the same before and after the read. Nothing
// is cached and no descriptor stays open.
struct LocalGatewayState {
    template <class T>
    using Result = Expected<T, CompanionFailure>;

    // Absolute path text of the home directory.
    std::string home;

    bool operator==(const LocalGatewayState&) const = default;

    // The installation's host id and current credential revision.
    Result<LocalGatewaySnapshot> inspect() const;
    // The owner token, only while the directory still shows exactly `snapshot`.
    Result<std::string> credential(const LocalGatewaySnapshot& snapshot) const;

    // The directory at `components` below the home, each level checked: a directory of the real
    // user that no group or other may write to. The caller owns the descriptor.
    Result<UniqueFd> directory(const std::vector<std::string>& components) const;

    // One file as read: its content (when asked for), and its identity and size as first seen.
    struct FileValue {
        std::optional<std::string> data;
        std::string identity;
        std::int64_t size = 0;
    };
    Result<FileValue> file(const std::vector<std::string>& components, bool read, std::int64_t limit) const;

    // device:inode:mode:owner:links:size:mtime s:mtime ns:ctime s:ctime ns
    static std::string identity(const struct stat& status);
};

} // namespace pelorin
