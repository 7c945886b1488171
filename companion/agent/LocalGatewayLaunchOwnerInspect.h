#pragma once

// Initialize and inspect: the first-time setup of the gateway's home behind the checks that must
// hold before it, and the status a client shows and acts on.

#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include <optional>
#include <utility>

namespace pelorin {

class LocalGatewayLaunchOwnerInspect {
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
    explicit LocalGatewayLaunchOwnerInspect(Owner::Site& site) : site_(site) {}

    // First-time setup of the gateway's home, or its confirmation; the identity in its presented form.
    Result<LocalGatewaySnapshot> initialize(const Uuid& operationID, const StillAuthorized& stillAuthorized);
    // The launch's status; tells the screen-control helper whether the gateway wants it.
    Result<Status> inspect(const Package::Step& step);
    // A cold transfer in charge is `held`.
    Result<Done> requireNativeLaunch();

private:
    const Owner::Dependencies& dependencies() const { return site_.dependencies(); }

    Result<std::pair<Status, std::optional<ProcessSnapshot>>> inspectLaunch(const Package::Step& step);
    std::pair<Status, std::optional<ProcessSnapshot>> inspectLaunchStatus(const Journal::Inspection& inspection,
                                                                          const Selection& current,
                                                                          const Package::Selection& package);

    Owner::Site& site_;
    LocalGatewayLaunchOwnerStatus status_{site_};
};

} // namespace pelorin
