/*
 * Wraps one shared launch owner in six callables, each holding its own reference, so the owner
 * lives as long as any copy of them.
 */
#include "companion/agent/CompanionLaunchOperations.h"

namespace pelorin {

CompanionLaunchOperations CompanionLaunchOperations::bound(std::shared_ptr<LocalGatewayLaunchOwner> owner)
{
    using Owner = LocalGatewayLaunchOwner;
    // Filled by position, in the order the fields are declared: start and resume share a
    // signature, so swapping them would still compile.
    return CompanionLaunchOperations{
        [owner] { return owner->inspect(); },
        [owner](const Owner::Request& request, const StillAuthorized& check) { return owner->start(request, check); },
        [owner](const Owner::Request& request, const StillAuthorized& check) { return owner->resume(request, check); },
        [owner](const Owner::RetirementRequest& request, const StillAuthorized& check) {
            return owner->retire(request, check);
        },
        [owner](const Owner::StopRequest& request, const StillAuthorized& check) {
            return owner->stop(request, check);
        },
        [owner](const Uuid& operationID, const StillAuthorized& check) {
            // The caller's check goes through unevaluated, and the owner's result comes back
            // unchanged.
            return owner->initialize(operationID, check);
        },
    };
}

} // namespace pelorin
