#include "client/networking/RavlinDriverRuntime.h"

namespace pelorin {

RavlinDriverRuntime::RavlinDriverRuntime(RavlinAPI api) : api_(std::move(api)) {}

QCoro::Task<Expected<DriverConfig, GatewayFailure>> RavlinDriverRuntime::setCrossGenerationRecovery(
    bool enabled, CancellationToken cancel)
{
    // Named: gcc may destroy a temporary of an awaited expression twice.
    auto change = api_.setCrossGenerationRecovery(enabled, std::move(cancel));
    auto reply = co_await std::move(change);
    if (!reply)
        co_return Unexpected{reply.error().toGatewayFailure()};
    co_return std::move(reply).value();
}

} // namespace pelorin
