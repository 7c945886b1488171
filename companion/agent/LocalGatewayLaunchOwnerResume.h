#pragma once

// Resume: the waiting child of an admitted launch released to run the gateway once it is proved
// to be the agent's own program of this launch, and the opening checks start shares with it.

#include "companion/agent/LocalGatewayLaunchOwnerPart.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace pelorin {

class LocalGatewayLaunchOwnerResume : public LocalGatewayLaunchOwnerPart {
public:
    using LocalGatewayLaunchOwnerPart::LocalGatewayLaunchOwnerPart;

    using Request = Owner::Request;

    // Waits up to the owner's resumeBudget for the child to prepare.
    Result<Status> resume(const Request& request, const StillAuthorized& stillAuthorized, const Package::Step& step);
    // What start and resume check first: the caller's trust, no cold transfer in charge, then the
    // package and the selection a launch would run with it.
    Result<std::pair<Package::Selection, Selection>> openingChecks(const StillAuthorized& stillAuthorized,
                                                                   const Package::Step& step);
    // The package and the selection a launch would run are still `current`; `changed` otherwise.
    Result<Done> selectionUnchanged(const Selection& current, const Package::Step& step);

private:
    Result<std::optional<Status>> resumeAttempt(const Request& request, const StillAuthorized& stillAuthorized,
                                                const Package::Selection& package, const Selection& current,
                                                std::uint64_t deadline, const Package::Step& step);

    LocalGatewayLaunchOwnerStatus status_{site_};
};

} // namespace pelorin
