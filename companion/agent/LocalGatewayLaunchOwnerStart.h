#pragma once

// Start: a new launch admitted under the lifecycle admission lock, its lifetime lock made and
// recorded, the listening socket made, the spawn attempt recorded and the child spawned under the
// same journal lock, then resume.

#include "companion/agent/LocalGatewayLaunchOwnerPart.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include <memory>

namespace pelorin {

class LocalGatewayLaunchOwnerStart : public LocalGatewayLaunchOwnerPart {
public:
    using LocalGatewayLaunchOwnerPart::LocalGatewayLaunchOwnerPart;

    using Request = Owner::Request;

    // The same request over its own launch cut off before the spawn attempt carries that launch
    // on (in a later boot only up to the custody, so that it can be retired); any other recorded
    // launch makes it a resume.
    Result<Status> start(const Request& request, const StillAuthorized& stillAuthorized, const Package::Step& step);
    // A launch that never recorded its spawn attempt: its admission and custody finished, nothing
    // spawned, so that it can be retired.
    Result<Done> finishUnspawned(const Journal::Intent& intent, const StillAuthorized& stillAuthorized);
    // The recorded launch is this request's, admitted (perhaps only in part) for the selection
    // shown, and no spawn attempt of it was ever recorded.
    static bool interruptedBeforeSpawn(const Journal::OriginalInspection& original, const Request& request,
                                       const Selection& shown);

private:
    // The same for a start of a later boot, then resume's status, which offers the retirement.
    Result<Status> completeUnspawned(const Request& request, const StillAuthorized& stillAuthorized,
                                     const Journal::Intent& intent, const Package::Step& step);
    // Admission under the lifecycle admission lock: the journal prepared, the intent admitted or
    // its admission replayed.
    Result<Journal::Admission> admitUnderLifecycleLock(const Journal& journal, const Journal::Intent& intent,
                                                       const StillAuthorized& stillAuthorized);
    // The launch's lifetime lock, made and its custody recorded, or taken again as recorded.
    Result<std::shared_ptr<LocalGatewayLifetimeLock>> heldLifetime(const Journal& journal,
                                                                   const Journal::Intent& intent);

    LocalGatewayLaunchOwnerStatus status_{site_};
};

} // namespace pelorin
