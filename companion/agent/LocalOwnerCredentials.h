#pragma once

// What the owner authorization and rotation handlers of a connection take from the installation.
// Unset parts leave their request answered "unavailable" without touching anything.

#include "companion/agent/LocalGatewayReadiness.h"
#include "companion/agent/LocalOwnerAuthorization.h"
#include "companion/agent/LocalOwnerRotation.h"

#include <optional>

namespace pelorin {

struct LocalOwnerCredentials {
    LocalOwnerAuthorization::Authorize authorize;
    LocalOwnerRotation::Perform perform;
    LocalOwnerRotation::Recover recover;
    LocalOwnerRotation::LiveDependencies rotationDependencies;
    LocalOwnerRotation::LiveRecovery recovery;
    // The readiness's dependencies; unset: the live ones.
    std::optional<LocalGatewayReadiness::Dependencies> readiness;

    LocalGatewayReadiness::Dependencies readinessDependencies() const
    {
        return readiness ? *readiness : LocalGatewayReadiness::Dependencies::live();
    }
};

} // namespace pelorin
