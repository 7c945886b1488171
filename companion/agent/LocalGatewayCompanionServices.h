#pragma once

// What the launch owner uses of the companion service, as narrow values: the process observer,
// the installation's identity files and the removal of a launch's socket. The live ones come
// with the companion service; tests hand in their own.

#include "companion/agent/LocalGatewayProcessIdentity.h"
#include "companion/agent/LocalGatewayState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelorin {

// The process observer: how the owner reads a process's identity and its own audit identity.
struct LocalGatewayProcessObserver {
    using Snapshot = LocalGatewayProcessIdentity::Snapshot;

    // The agent's own audit identity.
    struct SelfAudit {
        std::int32_t pid = 0;
        std::uint32_t userID = 0;
        std::int32_t sessionID = 0;

        bool operator==(const SelfAudit&) const = default;
    };

    struct Observation {
        enum class Kind {
            present,  // read, and equal to the given snapshot when one was given
            absent,  // no such process
            unreadable,
            changed,  // no longer the given snapshot
        };
        Kind kind = Kind::absent;
        std::optional<Snapshot> snapshot;  // exactly when present

        static Observation present(Snapshot snapshot) { return {Kind::present, std::move(snapshot)}; }
        static Observation absent() { return {Kind::absent, std::nullopt}; }
        static Observation unreadable() { return {Kind::unreadable, std::nullopt}; }
        static Observation changed() { return {Kind::changed, std::nullopt}; }

        bool operator==(const Observation&) const = default;
    };

    // Never fails: a process that cannot be read is `unreadable`.
    std::function<Observation(std::int32_t pid, const std::optional<Snapshot>& matching)> observe;
    // Nothing unless two readings agree and name a real session of an ordinary user.
    std::function<std::optional<SelfAudit>()> observeSelfAudit;
    // What `pid` runs now, from one read of its program: only for a process the caller knows by
    // other means (a pidfd of its own child), as the read says nothing of whose the pid is.
    // Nothing when unreadable, or when the program was replaced on disk.
    std::function<std::optional<std::string>(std::int32_t pid)> program;
};

} // namespace pelorin
