#pragma once

// Stopping the running gateway: the polite signal, the kill signal after a grace period, the exit
// recorded, then whatever the gateway started; and the same before the agent leaves.

#include "companion/agent/LocalGatewayLaunchOwnerPart.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include <memory>

namespace pelorin {

class LocalGatewayLaunchOwnerStop : public LocalGatewayLaunchOwnerPart {
public:
    using LocalGatewayLaunchOwnerPart::LocalGatewayLaunchOwnerPart;

    using StopRequest = Owner::StopRequest;
    using StopOutcome = Owner::StopOutcome;

    // Ends the running gateway of the named launch; a launch that has ended already only reports
    // its status. A stop that found the owner changed by another operation during its waits
    // starts over.
    Result<StopOutcome> stop(const StopRequest& request, const StillAuthorized& stillAuthorized,
                             const Package::Step& step);
    // Ends every process of the launch this agent spawned, or of one whose agent is gone, and
    // records the child's exit.
    Result<Done> stopForLeaving();

private:
    Result<StopOutcome> stopOnce(const StopRequest& request, const StillAuthorized& stillAuthorized, bool& again,
                                 const Package::Step& step);
    // Ends this agent's running child of the original launch and records its exit.
    Result<Done> endOwnChild(const Journal::OriginalInspection& original, const StillAuthorized& stillAuthorized,
                             bool& again);
    // Ends the launch of a gone agent; `notOwned` while that agent still runs.
    Result<Done> endOrphanedLaunch(const Journal::OriginalInspection& original);
    // Ends the running launch as a whole, as far as its prepared record names it; false when
    // something of it outlived the kill.
    bool endWholeLaunch(const Journal::OriginalInspection& original);
    Result<Done> terminate(const std::shared_ptr<LocalGatewayChildProcess>& process,
                           const StillAuthorized& stillAuthorized);

    LocalGatewayLaunchOwnerStatus status_{site_};
};

} // namespace pelorin
