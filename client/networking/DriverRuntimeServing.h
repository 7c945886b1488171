#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/DriverStatus.h"
#include "client/models/GatewayFailure.h"

#include <QCoro/QCoroTask>

namespace pelorin {

// Where the conversation store changes a computer's automation driver setting of recovery after
// restarts (PUT driver/config). The reply is the configuration the computer now keeps, so the
// caller reads the switch from it rather than assuming the change took.
class DriverRuntimeServing {
public:
    virtual ~DriverRuntimeServing() = default;

    virtual QCoro::Task<Expected<DriverConfig, GatewayFailure>> setCrossGenerationRecovery(bool enabled,
                                                                                         CancellationToken cancel) = 0;
};

} // namespace pelorin
