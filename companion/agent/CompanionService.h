#pragma once

#include "companion/agent/CompanionListener.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayState.h"

#include <functional>

namespace pelorin {

// The agent's service mode: claims this login session and serves it until the process ends.
// Returns 0 when another agent already serves the session, 1 when the service cannot start.
int runCompanionService(const LocalGatewayState& state);
// The same with the parts given; `listening` runs once this agent holds the session.
int runCompanionService(const LocalGatewayState& state, CompanionListener::Parts parts,
                        const std::function<void()>& listening = {});

// What a service process does before it makes any thread: blocks the end signals, which the
// listener then hears, and becomes the child subreaper of what its launches leave behind.
void prepareCompanionServiceProcess();

// The service's live parts for the state, and what runs once this agent holds the session (the
// screen-control program starts then).
struct CompanionServiceParts {
    CompanionListener::Parts parts;
    std::function<void()> listening;
};
CompanionServiceParts liveServiceParts(const LocalGatewayState& state);

// The live parts of the launch owner: defined with the live process observation, socket binding,
// child spawner and child trust.
LocalGatewayLaunchOwner::Dependencies liveLaunchDependencies(const LocalGatewayState& state);

} // namespace pelorin
