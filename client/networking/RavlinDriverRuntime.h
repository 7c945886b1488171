#pragma once

#include "client/networking/DriverRuntimeServing.h"
#include "client/networking/RavlinAPI.h"

namespace pelorin {

// One computer's gateway client as the conversation store changes the driver's recovery setting;
// a failure keeps the computer's status, so a refusal can be told from an unreachable computer.
class RavlinDriverRuntime final : public DriverRuntimeServing {
public:
    explicit RavlinDriverRuntime(RavlinAPI api);

    QCoro::Task<Expected<DriverConfig, GatewayFailure>> setCrossGenerationRecovery(bool enabled,
                                                                                 CancellationToken cancel) override;

private:
    RavlinAPI api_;
};

} // namespace pelorin
