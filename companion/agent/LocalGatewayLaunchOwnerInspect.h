#pragma once

// Initialize and inspect: the first-time setup of the gateway's home behind the checks that must
// hold before it, and the status a client shows and acts on.

#include "companion/agent/LocalGatewayLaunchOwnerPart.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include <optional>
#include <utility>

namespace pelorin {

class LocalGatewayLaunchOwnerInspect : public LocalGatewayLaunchOwnerPart {
public:
    using LocalGatewayLaunchOwnerPart::LocalGatewayLaunchOwnerPart;

    // First-time setup of the gateway's home, or its confirmation; the identity in its presented form.
    Result<LocalGatewaySnapshot> initialize(const Uuid& operationID, const StillAuthorized& stillAuthorized);
    // The launch's status; tells the screen-control helper whether the gateway wants it.
    Result<Status> inspect(const Package::Step& step);
    // A cold transfer in charge is `held`.
    Result<Done> requireNativeLaunch();

private:
    Result<std::pair<Status, std::optional<ProcessSnapshot>>> inspectLaunch(const Package::Step& step);
    std::pair<Status, std::optional<ProcessSnapshot>> inspectLaunchStatus(const Journal::Inspection& inspection,
                                                                          const Selection& current,
                                                                          const Package::Selection& package);

    LocalGatewayLaunchOwnerStatus status_{site_};
};

} // namespace pelorin
