// The launch owner's live parts, assembled where the live process observation, socket binding,
// child spawner and child trust come together. Until they do, the owner has none: each of its
// operations fails, and the service answers "unavailable".

#include "companion/agent/CompanionService.h"

namespace pelorin {

LocalGatewayLaunchOwner::Dependencies liveLaunchDependencies(const LocalGatewayState&)
{
    return {};
}

} // namespace pelorin
