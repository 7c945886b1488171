#pragma once

// What the launch's lifetime lock records of itself: the operation directory and its
// "lifetime.lock" as the lock opened them. The lock itself names these as
// LocalGatewayLifetimeLock::Identity and ::Snapshot.

#include "companion/agent/RecordInteger.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <tuple>

struct stat;

namespace pelorin {

// Written with its keys sorted: device, inode, mode, owner. The device number is recorded whole
// (64 bits here).
struct LocalGatewayLifetimeLockIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint16_t mode = 0;  // the whole mode word, file type included

    static LocalGatewayLifetimeLockIdentity of(const struct stat& status);

    bool operator==(const LocalGatewayLifetimeLockIdentity&) const = default;
    static auto fields()
    {
        using I = LocalGatewayLifetimeLockIdentity;
        return std::tuple{
            wire::required("device", &I::device),
            wire::required("inode", &I::inode),
            wire::required("owner", &I::owner, RecordInteger<std::uint32_t>{}),
            wire::required("mode", &I::mode, RecordInteger<std::uint16_t>{}),
        };
    }
};

// Written with its keys sorted: directory, file.
struct LocalGatewayLifetimeLockSnapshot {
    LocalGatewayLifetimeLockIdentity directory;
    LocalGatewayLifetimeLockIdentity file;

    bool operator==(const LocalGatewayLifetimeLockSnapshot&) const = default;
    static auto fields()
    {
        using S = LocalGatewayLifetimeLockSnapshot;
        return std::tuple{
            wire::required("directory", &S::directory),
            wire::required("file", &S::file),
        };
    }
};

} // namespace pelorin
