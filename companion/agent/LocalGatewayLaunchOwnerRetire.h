#pragma once

// Retiring a launch that has ended: the request checked against the journal, the record of why it
// is over, then the socket file removed, the operation archived and the owner's memory of it
// forgotten.

#include "companion/agent/LocalGatewayLaunchOwnerPart.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

namespace pelorin {

class LocalGatewayLaunchOwnerRetire : public LocalGatewayLaunchOwnerPart {
public:
    using LocalGatewayLaunchOwnerPart::LocalGatewayLaunchOwnerPart;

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
    LocalGatewayLaunchOwnerStatus status_{site_};
};

} // namespace pelorin
