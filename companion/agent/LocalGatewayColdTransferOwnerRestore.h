#pragma once

// The restore: requested under the lifecycle admission lock, then after a restart the native
// generation kept, the prior one written back and the fixed service enabled and settled.

#include "companion/agent/LocalGatewayColdTransferOwner.h"

namespace pelorin {

class LocalGatewayColdTransferOwnerRestore {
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
    explicit LocalGatewayColdTransferOwnerRestore(Owner::Site& site) : site_(site) {}

    // Each operation below runs on the turn its public operation took through the owner's frame:
    // it answers with the status part's inspect(), and raises a blocked refusal as Failure::blocked.
    Result<Status> requestRestore(const Uuid& transferID, const Uuid& restoreID,
                                  const StillAuthorized& stillAuthorized);
    Result<Status> finishRestore(const Uuid& transferID, const Uuid& restoreID, const StillAuthorized& stillAuthorized);

private:
    const Owner::Dependencies& dependencies() const { return site_.dependencies(); }
    // What runs under the lifecycle admission lock: the restore's checks and its admission.
    Result<Journal::Intent> admitRestore(const Uuid& transferID, const Uuid& restoreID, const Identity& identity,
                                         const StillAuthorized& stillAuthorized);

    Owner::Site& site_;
};

} // namespace pelorin
