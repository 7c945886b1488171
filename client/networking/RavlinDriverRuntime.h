/*
 * Adapts a RavlinAPI to the DriverRuntimeServing interface, so code using the interface sees
 * GatewayFailure and not the client's own error type.
 */
#pragma once

#include "client/networking/DriverRuntimeServing.h"
#include "client/networking/RavlinAPI.h"

namespace pelorin {

// One computer's gateway client as the automation driver is read and changed through it.
class RavlinDriverRuntime final : public DriverRuntimeServing {
public:
    explicit RavlinDriverRuntime(RavlinAPI api);

    Reply<DriverStatus> driver(CancellationToken cancel) override;
    Reply<DriverRuntimeOptions> driverRuntimeOptions(CancellationToken cancel) override;
    Reply<DriverRuntimeRuns> driverRuntimeRuns(CancellationToken cancel) override;
    Reply<DriverRuntimeWatchdog> driverRuntimeWatchdog(CancellationToken cancel) override;
    Reply<DriverRuntimeOutput> driverRuntimeOutput(QString id, CancellationToken cancel) override;
    Reply<CapacityReport> driverCapacity(CancellationToken cancel) override;
    Reply<DriverConfig> setCrossGenerationRecovery(bool enabled, CancellationToken cancel) override;

private:
    // Held by value, so this object owns its client. The tasks it returns are started through this
    // member.
    RavlinAPI api_;
};

} // namespace pelorin
