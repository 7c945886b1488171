#pragma once

// "gateway-startup.log" in the state directory: emptied and headed with the launch's operation
// when the gateway child is spawned, then the gateway's standard error. The desk reads the end of
// it to tell the owner why a launch it asked for did not come up, so the reader needs nothing of
// the agent beyond this file and the protocol's values.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

struct LocalGatewayStartupLog {
    static constexpr std::string_view fileName = "gateway-startup.log";
    static constexpr std::string_view failureMarker = "vantrad failed to start: ";
    static constexpr std::size_t reasonLimit = 160;
    static constexpr std::size_t tailLimit = 4096;

    // Creates or empties the log of `state`, writes the header of `operationID` and returns a
    // write-only descriptor just after it, which the caller closes. "setupMissing" without a state
    // directory; "unsafeLocalState" for a log of another owner, mode or link count, or a header not
    // written whole.
    static Expected<int, CompanionFailure> openStartupLog(const LocalGatewayState& state, const Uuid& operationID);

    // The reason of the log's last failure line when the log belongs to `operationID`; nothing on
    // any problem.
    static std::optional<std::string> failure(const LocalGatewayState& state, const Uuid& operationID);

    // "operation <uuid> policy linux-launch-paths-v2\n": 76 bytes, the policy the launch configuration names.
    static std::string startupLogHeader(const Uuid& operationID);
    // The reason of the last marker line of a log's tail, when it is well formed.
    static std::optional<std::string> startupFailure(std::string_view tail);
    // "code" or "code: detail"; code of a-z, 0-9, "_"; detail also "." and "-"; at most 160 bytes.
    static bool validStartupFailure(std::string_view reason);
};

} // namespace pelorin
