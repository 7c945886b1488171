#pragma once

// What the owner authorization handler hands the installation's owner checks: the state
// directory, a reader of the gateway's documents over the private socket, the readiness of the
// agent's own launch when there is one, and the caller's admission check. The checks themselves
// (the gateway's answers against the state directory, the token read twice) belong to the
// installation and arrive as `Authorize`; the handler only builds this value and maps the outcome.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayReadiness.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionOwnerConnection.h"
#include "companion/protocol/CompanionOwnerRequest.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

struct LocalOwnerAuthorization {
    using Error = LocalGatewayReadiness::Error;
    template <class T>
    using Result = Expected<T, Error>;
    using Done = std::monostate;
    using StillAuthorized = std::function<bool()>;

    LocalGatewayState state;
    // A request path and the owner token in, the response body out.
    std::function<Result<std::string>(std::string_view path, std::string_view token)> read;
    // Present exactly when the journal held a live launch of this agent at capture.
    std::optional<LocalGatewayReadiness> readiness;
    // Fails once the caller may no longer go on.
    std::function<Result<Done>()> validateAdmission;

    // The owner checks against the gateway: the connection for the request, or why not.
    using Authorize = std::function<Result<CompanionOwnerConnection>(
        const LocalOwnerAuthorization& authorization, const CompanionOwnerRequest& request,
        const StillAuthorized& stillAuthorized)>;
};

} // namespace pelorin
