#pragma once

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionRetirement.h"
#include "companion/protocol/CompanionStop.h"

#include <string_view>
#include <variant>

namespace pelorin {

// What retireGatewayLaunch was asked: a stop (answered with a stop reply) or a retirement
// (answered with a retirement reply).
using CompanionRetireRequest = std::variant<CompanionStopRequest, CompanionRetirementRequest>;

// Tells the two apart by shape, the stop form first. Neither form: "invalidRequest", which the
// receiver answers with a retirement reply.
Expected<CompanionRetireRequest, CompanionFailure> readRetireRequest(std::string_view document);

} // namespace pelorin
