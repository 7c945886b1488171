#pragma once

// Retiring a launch that has ended: the request checked against the journal, the record of why it
// is over, then the socket file removed, the operation archived and the owner's memory of it
// forgotten.

#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

namespace pelorin {

class LocalGatewayLaunchOwnerRetire {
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
    explicit LocalGatewayLaunchOwnerRetire(Owner::Site& site) : site_(site) {}

    using RetirementRequest = Owner::RetirementRequest;
    using RetirementOutcome = Owner::RetirementOutcome;

    // Records and archives a launch that has ended, once nobody holds its lifetime lock; the same
    // request again completes or replays it.
    Result<RetirementOutcome> retire(const RetirementRequest& request, const StillAuthorized& stillAuthorized,
                                     const Package::Step& step);
    // The retirement record, once nothing of the launch runs.
    Result<Journal::Retirement> authorizeRetirement(const RetirementRequest& request, const Journal::Intent& intent,
                                                    const Journal::OriginalInspection& original,
                                                    const LocalGatewayLifetimeLock::Snapshot& custody,
                                                    const StillAuthorized& stillAuthorized, const Package::Step& step);
    // The socket file removed, the operation archived and forgotten, and the status after it.
    Result<RetirementOutcome> finishRetirement(const Journal::Retirement& retirement, const Journal::Intent& intent,
                                               const StillAuthorized& stillAuthorized, const Package::Step& step);

private:
    const Owner::Dependencies& dependencies() const { return site_.dependencies(); }

    Owner::Site& site_;
    LocalGatewayLaunchOwnerStatus status_{site_};
};

} // namespace pelorin
