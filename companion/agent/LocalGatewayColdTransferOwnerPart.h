#pragma once

// What every part of the transfer owner shares: the owner's names it speaks in and the site it
// works through.

#include "companion/agent/LocalGatewayColdTransferOwner.h"

namespace pelorin {

class LocalGatewayColdTransferOwnerPart {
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
    explicit LocalGatewayColdTransferOwnerPart(Owner::Site& site) : site_(site) {}

protected:
    const Owner::Dependencies& dependencies() const { return site_.dependencies(); }

    Owner::Site& site_;
};

} // namespace pelorin
