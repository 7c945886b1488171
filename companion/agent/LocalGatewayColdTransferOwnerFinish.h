#pragma once

// Finish: after the restart, the fixed service checked cold, the state directory kept as a
// generation, a retained one written back, and the transfer finished.

#include "companion/agent/LocalGatewayColdTransferOwner.h"

#include <optional>

namespace pelorin {

class LocalGatewayColdTransferOwnerFinish {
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
    explicit LocalGatewayColdTransferOwnerFinish(Owner::Site& site) : site_(site) {}

    // Each operation below runs on the turn its public operation took through the owner's frame:
    // it answers with the status part's inspect(), and raises a blocked refusal as Failure::blocked.
    Result<Status> finish(const Uuid& transferID, const std::optional<Uuid>& retainedGeneration,
                          const StillAuthorized& stillAuthorized);
    // The fixed service is still as prepare left it: the unit file unchanged, disabled, not running.
    Result<Done> verifyCold(const Journal::Intent& intent);

private:
    const Owner::Dependencies& dependencies() const { return site_.dependencies(); }

    Owner::Site& site_;
};

} // namespace pelorin
