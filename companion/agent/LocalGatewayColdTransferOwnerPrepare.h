#pragma once

// Prepare and cancel: a new transfer admitted under the lifecycle admission lock with the fixed
// service disabled before it, and a transfer given up before its restart.

#include "companion/agent/LocalGatewayColdTransferOwner.h"

#include <optional>

namespace pelorin {

class LocalGatewayColdTransferOwnerPrepare {
public:
    using Owner = LocalGatewayColdTransferOwner;
    using Journal = Owner::Journal;
    using Step = Owner::Step;
    using Kind = Owner::Kind;
    using ProcessSnapshot = Owner::ProcessSnapshot;
    using Selection = Owner::Selection;
    using Phase = Owner::Phase;
    using BlockedReason = Owner::BlockedReason;
    using FixedServiceState = Owner::FixedServiceState;
    using OwnerKey = Owner::OwnerKey;
    using Failure = Owner::Failure;
    using Error = Owner::Error;
    template <class T>
    using Result = Owner::Result<T>;
    using Done = Owner::Done;
    using StillAuthorized = Owner::StillAuthorized;
    using Status = Owner::Status;
    using Identity = Owner::Identity;
    using Fixed = Owner::Fixed;
    using Resolution = Owner::Resolution;
    static constexpr const Uuid& zero = Owner::zero;

    // Works through `site`, on the owner's turn; `site` must outlive this.
    explicit LocalGatewayColdTransferOwnerPrepare(Owner::Site& site) : site_(site) {}

    // Each operation below runs on the turn its public operation took through the owner's frame:
    // it answers with the status part's inspect(), and raises a blocked refusal as Failure::blocked.
    Result<Status> prepare(const Uuid& transferID, const Selection& expected,
                           const std::optional<Uuid>& retainedGeneration, const StillAuthorized& stillAuthorized);
    Result<Status> cancel(const Uuid& transferID, const StillAuthorized& stillAuthorized);

private:
    const Owner::Dependencies& dependencies() const { return site_.dependencies(); }
    // What runs under the lifecycle admission lock: the new transfer's checks and its admission.
    Result<Journal::Intent> admitTransfer(const Uuid& transferID, const Selection& expected,
                                          const std::optional<Uuid>& retainedGeneration, const Identity& identity,
                                          const StillAuthorized& stillAuthorized);

    Owner::Site& site_;
};

} // namespace pelorin
