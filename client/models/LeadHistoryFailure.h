#pragma once

#include "client/models/GatewayFailure.h"

#include <QString>

#include <optional>

namespace pelorin {

// What a failed read of a conversation's history tells the owner. Only an answer of the computer
// can carry a refusal code, as the string "code" of a JSON object body, whatever its status.
namespace LeadHistoryFailure {

std::optional<QString> code(const GatewayFailure& failure);
// One sentence per code, compared exactly; no code and an unknown code each have their own.
QString message(const GatewayFailure& failure);

} // namespace LeadHistoryFailure
} // namespace pelorin
