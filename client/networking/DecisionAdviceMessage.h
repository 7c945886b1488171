#pragma once

#include "client/networking/RavlinAPIError.h"

#include <QString>

#include <optional>

namespace pelorin {

// The owner's sentence for a recommendation refusal or failure code; a raw code is never shown.
namespace DecisionAdviceMessage {

QString text(const std::optional<QString>& code);

// The gateway's code in a refused request: the string "error" member of a JSON object body.
std::optional<QString> code(const RavlinAPIError& error);

} // namespace DecisionAdviceMessage
} // namespace pelorin
