#pragma once

// What every part of the launch owner shares: the owner's names it speaks in and the site it
// works through.

#include "companion/agent/LocalGatewayLaunchOwner.h"

namespace pelorin {

class LocalGatewayLaunchOwnerPart {
public:
    using Owner = LocalGatewayLaunchOwner;
    using Journal = Owner::Journal;
    using Failure = Owner::Failure;
    using Package = Owner::Package;
    using ProcessSnapshot = Owner::ProcessSnapshot;
    using Selection = Owner::Selection;
    using Status = Owner::Status;
    using Phase = Owner::Phase;
    using RetirementAvailability = Owner::RetirementAvailability;
    using StillAuthorized = Owner::StillAuthorized;
    using Done = Owner::Done;
    template <class T>
    using Result = Owner::Result<T>;

    // Works through `site`, in the owner's turn; `site` must outlive this.
    explicit LocalGatewayLaunchOwnerPart(Owner::Site& site) : site_(site) {}

protected:
    const Owner::Dependencies& dependencies() const { return site_.dependencies(); }

    Owner::Site& site_;
};

} // namespace pelorin
