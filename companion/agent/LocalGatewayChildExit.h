#pragma once

// The child-exit record of a launch, built from the child handle's wait outcome. It depends only
// on the journal's spawn attempt and the outcome, so the exit observer and a stop that race each
// other publish the very same bytes.

#include "companion/agent/LocalGatewayChildProcess.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin {

// Nothing unless the outcome is an exit proper (exited or signaled).
std::optional<LocalGatewayLaunchJournal::ChildExit> childExitRecord(const LocalGatewayLaunchJournal::Intent& intent,
                                                                    std::string attemptDigest, std::int32_t pid,
                                                                    const LocalGatewayChildProcess::Outcome& outcome);

} // namespace pelorin
