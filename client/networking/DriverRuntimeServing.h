#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/CapacityReport.h"
#include "client/models/DriverRuntimeRecords.h"
#include "client/models/DriverStatus.h"
#include "client/models/GatewayFailure.h"

#include <QCoro/QCoroTask>

namespace pelorin {

// One computer's automation driver as the driver runtime store and the conversation store reach
// it. A failure keeps the computer's status, so a refusal can be told from an unreachable computer.
class DriverRuntimeServing {
public:
    template <class T>
    using Reply = QCoro::Task<Expected<T, GatewayFailure>>;

    virtual ~DriverRuntimeServing() = default;

    // GET driver.
    virtual Reply<DriverStatus> driver(CancellationToken cancel) = 0;
    // GET driver/runtime/options.
    virtual Reply<DriverRuntimeOptions> driverRuntimeOptions(CancellationToken cancel) = 0;
    // GET driver/runtime/runs?limit=100.
    virtual Reply<DriverRuntimeRuns> driverRuntimeRuns(CancellationToken cancel) = 0;
    // GET driver/runtime/watchdog.
    virtual Reply<DriverRuntimeWatchdog> driverRuntimeWatchdog(CancellationToken cancel) = 0;
    // GET driver/runtime/runs/<id>/output, the id as one path segment.
    virtual Reply<DriverRuntimeOutput> driverRuntimeOutput(QString id, CancellationToken cancel) = 0;
    // GET driver/capacity.
    virtual Reply<CapacityReport> driverCapacity(CancellationToken cancel) = 0;
    // PUT driver/config with the recovery-after-restarts switch. The reply is the configuration
    // the computer now keeps, so the caller reads the switch from it rather than assuming the
    // change took.
    virtual Reply<DriverConfig> setCrossGenerationRecovery(bool enabled, CancellationToken cancel) = 0;
};

} // namespace pelorin
