#pragma once

#include "client/networking/RavlinAPI.h"
#include "client/store/CloudRunsServing.h"

namespace pelorin {

// One computer's cloud runs read through the gateway client.
class RavlinCloudRuns final : public CloudRunsServing {
public:
    explicit RavlinCloudRuns(RavlinAPI api);

    QCoro::Task<Expected<CloudRunsReport, GatewayFailure>> cloudRuns() override;

private:
    RavlinAPI api_;
};

} // namespace pelorin
