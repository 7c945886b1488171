#pragma once

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include <functional>
#include <memory>

namespace pelorin {

// The six calls through which a connection reaches the one launch owner; every connection gets
// them bound to the same owner, so that all clients meet its serialisation.
struct CompanionLaunchOperations {
    using Owner = LocalGatewayLaunchOwner;
    template <class T>
    using Result = Owner::Result<T>;
    using StillAuthorized = Owner::StillAuthorized;

    std::function<Result<Owner::Status>()> inspect;
    std::function<Result<Owner::Status>(const Owner::Request&, const StillAuthorized&)> start;
    std::function<Result<Owner::Status>(const Owner::Request&, const StillAuthorized&)> resume;
    std::function<Result<Owner::RetirementOutcome>(const Owner::RetirementRequest&, const StillAuthorized&)> retire;
    std::function<Result<Owner::StopOutcome>(const Owner::StopRequest&, const StillAuthorized&)> stop;
    std::function<Result<LocalGatewaySnapshot>(const Uuid& operationID, const StillAuthorized&)> initialize;

    static CompanionLaunchOperations bound(std::shared_ptr<LocalGatewayLaunchOwner> owner);
};

} // namespace pelorin
