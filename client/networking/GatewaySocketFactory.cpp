/*
 * Asks the computer's transport for an unopened socket task, or returns the refusal kept at
 * construction.
 */
#include "client/networking/GatewaySocketFactory.h"

#include "client/networking/MacGatewayTransport.h"

namespace pelorin {

GatewaySocketFactory::GatewaySocketFactory(Kept kept) : kept_(std::make_shared<const Kept>(std::move(kept))) {}

Expected<GatewaySocketTask, TransportError> GatewaySocketFactory::operator()(const GatewayRequest& request) const
{
    if (!*kept_)
        return Unexpected{kept_->error()};
    auto task = kept_->value()->webSocketTask(request);
    // The transport reports its own error type here, which is wrapped so callers handle one type
    // for both failures.
    if (!task)
        return Unexpected{TransportError{task.error()}};
    // The task is move-only, so it is moved out of the result.
    return std::move(task).value();
}

} // namespace pelorin
