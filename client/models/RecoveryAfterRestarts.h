#pragma once

#include "client/models/GatewayFailure.h"

#include <QString>

namespace pelorin {

// The automation driver's words for its recovery-after-restarts switch.
namespace RecoveryAfterRestarts {

// The title of the confirmation shown before the switch is turned on.
QString confirmTitle();

// The owner's sentence for a change of the switch that failed: a 403 says who may change it.
QString failure(const GatewayFailure& error);

} // namespace RecoveryAfterRestarts
} // namespace pelorin
