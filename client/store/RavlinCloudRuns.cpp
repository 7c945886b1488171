#include "client/store/RavlinCloudRuns.h"

namespace pelorin {

RavlinCloudRuns::RavlinCloudRuns(RavlinAPI api) : api_(std::move(api)) {}

QCoro::Task<Expected<CloudRunsReport, GatewayFailure>> RavlinCloudRuns::cloudRuns()
{
    // The client is copied into the frame: the store may go while the read runs.
    const RavlinAPI api = api_;
    auto reply = co_await api.get<CloudRunsReport>(QStringLiteral("driver/cloud-runs"));
    if (!reply)
        co_return Unexpected{reply.error().toGatewayFailure()};
    co_return std::move(reply).value();
}

} // namespace pelorin
