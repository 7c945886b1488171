/*
 * Passes a request to the computer's transport, or answers with the refusal kept at construction.
 */
#include "client/networking/GatewayDataTransport.h"

#include "client/networking/MacGatewayTransport.h"

namespace pelorin {

namespace {

// A coroutine, so a refusal comes back as a task like a real reply. The error is taken by value
// and lives in the coroutine's frame until it is awaited.
QCoro::Task<Expected<GatewayResponse, TransportError>> refused(TransportError error)
{
    co_return Unexpected{std::move(error)};
}

} // namespace

GatewayDataTransport::GatewayDataTransport(Kept kept) : kept_(std::make_shared<const Kept>(std::move(kept))) {}

QCoro::Task<Expected<GatewayResponse, TransportError>> GatewayDataTransport::operator()(GatewayRequest request,
                                                                                        CancellationToken cancel) const
{
    // The first star reaches the shared outcome, the second negation asks whether it holds a
    // transport.
    if (!*kept_)
        return refused(kept_->error());
    return kept_->value()->data(std::move(request), std::move(cancel));
}

} // namespace pelorin
