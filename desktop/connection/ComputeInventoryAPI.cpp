/*
 * Reads one computer's device access and compute hosts through the transport it was given, and
 * reports failures as ComputeInventoryFailure. access() leaves the exchange to DeviceAccessAPI.
 * hosts() does its own in steps, stopping at the first that fails: request() composes, the
 * transport sends, the answer is checked, and RavlinAPI decodes it.
 */
#include "desktop/connection/ComputeInventoryAPI.h"

#include "client/devices/DeviceAccessAPI.h"
#include "client/models/HostEndpoint.h"
#include "client/networking/GatewayAddress.h"
#include "client/networking/RavlinAPI.h"

namespace pelorin {

namespace {

// A body past the cap, or an answer the transport could not take as HTTP, is no usable answer;
// every other transport failure stays as it came.
ComputeInventoryFailure inventoryFromTransport(const TransportError& error)
{
    if (noUsableAnswer(error))
        return ComputeInventoryError::unavailable;
    return error;
}

} // namespace

ComputeInventoryAPI::ComputeInventoryAPI(Host host, QString token, GatewayDataTransport transport)
    : host_(std::move(host)), token_(std::move(token)), transport_(std::move(transport))
{
}

// Every refusal gives the same error and comes before the token is put into a header, so a refused
// host or token never leads to a request.
Expected<GatewayRequest, ComputeInventoryError> ComputeInventoryAPI::request(const Host& host, const QString& token)
{
    const Unexpected refused{ComputeInventoryError::unavailable};
    if (host.baseURL == Host::demo().baseURL || !RavlinAPI::usableToken(token) ||
        HostEndpoint::validationMessage(host.baseURL))
        return refused;
    const std::optional<QString> address = gatewayAddress(host.baseURL, QStringLiteral("compute/hosts"));
    if (!address)
        return refused;
    // The 60 second timeout is passed as 60000 milliseconds. The reply cap travels with the
    // request, and hosts() checks the body against it again.
    GatewayRequest request = GatewayRequest::json(*address, "GET", std::nullopt,
                                                  std::chrono::milliseconds(requestTimeout), maximumReplyBytes);
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

ComputeInventoryServing::Result<DeviceAccessReceipt> ComputeInventoryAPI::access(CancellationToken cancel)
{
    // The lambda holds its own copies of the transport and the cancellation token, so sending does
    // not reach back into this object.
    const GatewayDataTransport transport = transport_;
    // The device access client sends through the same transport, stopped with this read.
    const DeviceAccessAPI api(host_, token_, [transport, cancel](GatewayRequest request) {
        return transport(std::move(request), cancel);
    });
    Expected<DeviceAccessReceipt, DeviceAccessError> receipt = co_await api.access();
    if (!receipt) {
        // The device access error is wrapped unchanged, so the caller can still tell what went
        // wrong there.
        Expected<DeviceAccessReceipt, ComputeInventoryFailure> failed =
            Unexpected{ComputeInventoryFailure{receipt.error()}};
        co_return failed;
    }
    Expected<DeviceAccessReceipt, ComputeInventoryFailure> done = std::move(receipt).value();
    co_return done;
}

ComputeInventoryServing::Result<ComputeInventoryResponse> ComputeInventoryAPI::hosts(CancellationToken cancel)
{
    using Reply = Expected<ComputeInventoryResponse, ComputeInventoryFailure>;
    auto composed = request(host_, token_);
    if (!composed) {
        Reply failed = Unexpected{ComputeInventoryFailure{composed.error()}};
        co_return failed;
    }
    GatewayRequest asked = std::move(composed).value();
    // Copied before the request is moved into the transport, because the answer's address is
    // compared with it later.
    const QString address = asked.url;
    const GatewayDataTransport transport = transport_;
    auto sending = transport(std::move(asked), cancel);
    Expected<GatewayResponse, TransportError> answer = co_await std::move(sending);
    if (!answer) {
        Reply failed = Unexpected{inventoryFromTransport(answer.error())};
        co_return failed;
    }
    // Only a plain success from exactly the address asked: a 201 or 204 is no inventory, and an
    // answer reached through a redirect is another computer's.
    if (answer->status != 200 || !sameAnswerAddress(address, answer->url) ||
        answer->body.size() > maximumReplyBytes) {
        // A body of exactly 1048576 bytes gets past the check; one byte more ends here, even with
        // status 200 and the right address.
        Reply failed = Unexpected{ComputeInventoryFailure{ComputeInventoryError::unavailable}};
        co_return failed;
    }

    // The decoder takes a result that may already have failed, so the checked answer is wrapped as
    // a success with the decoder's error type.
    Expected<GatewayResponse, RavlinAPIError> received = std::move(answer).value();
    auto decoding = RavlinAPI::readInArrivalOrder<ComputeInventoryResponse>(std::move(received), cancel);
    Expected<ComputeInventoryResponse, RavlinAPIError> decoded = co_await std::move(decoding);
    if (decoded) {
        Reply done = std::move(decoded).value();
        co_return done;
    }
    // Decoding and transport failures replace this default with their own error; any other reason
    // the decoder gives stays unavailable.
    ComputeInventoryFailure failure = ComputeInventoryError::unavailable;
    if (const auto* decode = std::get_if<RavlinAPIError::Decode>(&decoded.error().reason))
        failure = decode->error;
    else if (const auto* transported = std::get_if<RavlinAPIError::Transport>(&decoded.error().reason))
        failure = transported->error;
    Reply failed = Unexpected{std::move(failure)};
    co_return failed;
}

} // namespace pelorin
