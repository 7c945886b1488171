/*
 * Builds each kind of gateway error and translates it for display and for stores. Both
 * translations use the sentence from GatewayConnectionIssue, so they cannot drift apart.
 */
#include "client/networking/RavlinAPIError.h"

#include "client/networking/GatewayConnectionIssue.h"

namespace pelorin {

RavlinAPIError RavlinAPIError::http(qint64 status, QString body, bool bodyTruncated)
{
    return {Http{status, std::move(body), bodyTruncated}};
}

RavlinAPIError RavlinAPIError::transport(TransportError error)
{
    return {Transport{std::move(error)}};
}

RavlinAPIError RavlinAPIError::decode(DecodeError error)
{
    return {Decode{std::move(error)}};
}

RavlinAPIError RavlinAPIError::encode(EncodeError error)
{
    return {Encode{std::move(error)}};
}

RavlinAPIError RavlinAPIError::demoReadOnly()
{
    return {DemoReadOnly{}};
}

QString RavlinAPIError::errorDescription() const
{
    return GatewayConnectionIssue::of(*this).message;
}

GatewayFailure RavlinAPIError::toGatewayFailure() const
{
    GatewayFailure failure;
    // Only an Http reason carries a status and body; the others leave those fields at their
    // defaults. bodyTruncated is not passed on.
    if (const auto* answer = std::get_if<Http>(&reason)) {
        failure.httpStatus = answer->status;
        failure.body = answer->body;
    }
    failure.description = errorDescription();
    return failure;
}

} // namespace pelorin
