/*
 * Sends single requests to a paired computer's registry and turns each answer into a record or one
 * of three kinds of failure. The public calls check an id where there is one, then hand copies of
 * the host, token and transport to one shared coroutine, which composes, sends, checks and
 * decodes. Because the coroutine owns those copies, a call in progress does not depend on the
 * AddComputerAPI value that began it.
 */
#include "desktop/machines/AddComputerAPI.h"

#include "client/models/UuidText.h"
#include "client/networking/BearerRequest.h"
#include "client/networking/RavlinAPI.h"
#include "client/networking/GatewayAddress.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {

namespace {

// Our own reply cap, and an answer the transport could not take as HTTP, leave no usable reply;
// every other transport failure is handed on as it came.
AddComputerFailure registryFromTransport(const TransportError& error)
{
    // The caller sees these as `unavailable`, the same as a refused status; other transport errors
    // keep their detail so the caller can tell them apart.
    if (noUsableAnswer(error))
        return DashboardReadError::unavailable;
    return error;
}

Unexpected<AddComputerFailure> registryFailed(AddComputerFailure failure) { return Unexpected{std::move(failure)}; }

// The one request core: compose, send once, check the answer, decode it as T.
template <class T>
AddComputerResult<T> registryExchange(Host host, QString token, GatewayDataTransport transport, QString path,
                                      QByteArray method, std::optional<QByteArray> body, CancellationToken cancel)
{
    // The parameters are taken by value because the coroutine is suspended while it waits, and
    // references to a caller's temporaries could dangle by then. A request that cannot be composed
    // ends here, before the transport is touched.
    auto composed = AddComputerAPI::compose(host, token, path, method, body);
    if (!composed)
        co_return registryFailed(composed.error());
    GatewayRequest request = std::move(composed).value();
    // Copied before the request is moved into the transport, since the answer's address is
    // compared with it afterwards.
    const QString asked = request.url;
    auto sending = transport(std::move(request), cancel);
    Expected<GatewayResponse, TransportError> answer = co_await std::move(sending);
    if (!answer)
        co_return registryFailed(registryFromTransport(answer.error()));

    // No status has a meaning of its own: a refusal's body is never read.
    const GatewayResponse& response = *answer;
    // All three checks come before decoding. Status 204 passes this test and 304 does not; a body
    // of exactly 1048576 bytes passes and one byte more is refused. An answer from another
    // address, as after a redirect, is refused even with status 200.
    if (response.status < 200 || response.status > 299 || !sameAnswerAddress(asked, response.url) ||
        response.body.size() > AddComputerAPI::maximumReplyBytes)
        co_return registryFailed(DashboardReadError::unavailable);

    // Wrapped again because the decoder takes an Expected with its own error type. This moves the
    // answer's contents away, so `response` must not be used below this point.
    Expected<GatewayResponse, RavlinAPIError> received = std::move(answer).value();
    auto decoding = RavlinAPI::readInArrivalOrder<T>(std::move(received), cancel);
    Expected<T, RavlinAPIError> decoded = co_await std::move(decoding);
    if (decoded) {
        T value = std::move(decoded).value();
        co_return value;
    }
    // A body that does not decode keeps its decode error, so the caller can tell a malformed
    // record from no usable answer.
    if (const auto* decode = std::get_if<RavlinAPIError::Decode>(&decoded.error().reason))
        co_return registryFailed(decode->error);
    // Goes through the same mapping as a failure while sending, so both stages report a transport
    // error alike.
    if (const auto* transported = std::get_if<RavlinAPIError::Transport>(&decoded.error().reason))
        co_return registryFailed(registryFromTransport(transported->error));
    co_return registryFailed(DashboardReadError::unavailable);
}

// Gives a refusal the same task type as a real exchange, so the public calls can return either
// one; nothing is sent.
template <class T>
AddComputerResult<T> registryRefused(DashboardReadError error)
{
    co_return registryFailed(error);
}

} // namespace

AddComputerAPI::AddComputerAPI(Host host, QString token, GatewayDataTransport transport)
    : host_(std::move(host)), token_(std::move(token)), transport_(std::move(transport))
{
}

Expected<GatewayRequest, DashboardReadError> AddComputerAPI::compose(const Host& host, const QString& token,
                                                                     const QString& path, const QByteArray& method,
                                                                     const std::optional<QByteArray>& body)
{
    // The reply cap travels with the request as well as being checked on the answer. The timeout
    // of 60 seconds is passed as 60000 milliseconds.
    auto request = bearerRequest(host, token, path, method, body, std::chrono::milliseconds(requestTimeout),
                                 maximumReplyBytes);
    // Whatever the reason for having no request, the caller learns only `unavailable`.
    if (!request)
        return Unexpected{DashboardReadError::unavailable};
    return std::move(request).value();
}

QByteArray AddComputerAPI::runBody(const QUuid& requestId, qint64 revision)
{
    // For revision 7 the body has "expectedRevision" as the number 7 and "requestId" as 36
    // characters of text without braces.
    const QJsonObject body{{QStringLiteral("requestId"), requestId.toString(QUuid::WithoutBraces).toLower()},
                           {QStringLiteral("expectedRevision"), revision}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

AddComputerResult<ComputeHost> AddComputerAPI::update(QString id, QByteArray body, CancellationToken cancel) const
{
    // The id becomes part of the path, so text that is not a UUID must stop here; a slash in it
    // would address something else. The check only validates: the path uses the caller's text as
    // written.
    if (!uuidFromText(id))
        return registryRefused<ComputeHost>(DashboardReadError::invalidResponse);
    return registryExchange<ComputeHost>(host_, token_, transport_, QStringLiteral("compute/hosts/") + id, "PUT",
                                         std::move(body), std::move(cancel));
}

AddComputerResult<ComputeHost> AddComputerAPI::verify(QString id, QUuid requestId, qint64 revision,
                                                      CancellationToken cancel) const
{
    // Same rule as in update: an id that fails gives `invalidResponse`, not `unavailable`, and no
    // request is made.
    if (!uuidFromText(id))
        return registryRefused<ComputeHost>(DashboardReadError::invalidResponse);
    return registryExchange<ComputeHost>(host_, token_, transport_,
                                         QStringLiteral("compute/hosts/") + id + QStringLiteral("/verify"), "POST",
                                         runBody(requestId, revision), std::move(cancel));
}

AddComputerResult<ComputeHost> AddComputerAPI::measure(QString id, QUuid requestId, qint64 revision,
                                                       CancellationToken cancel) const
{
    // Checked before the path is built, as for verify; the two calls differ only in the last path
    // segment.
    if (!uuidFromText(id))
        return registryRefused<ComputeHost>(DashboardReadError::invalidResponse);
    return registryExchange<ComputeHost>(host_, token_, transport_,
                                         QStringLiteral("compute/hosts/") + id + QStringLiteral("/metrics"), "POST",
                                         runBody(requestId, revision), std::move(cancel));
}

AddComputerResult<ComputeHost> AddComputerAPI::create(QByteArray body, CancellationToken cancel) const
{
    // There is no id to check, so every refusal before sending comes from compose.
    return registryExchange<ComputeHost>(host_, token_, transport_, QStringLiteral("compute/hosts"), "POST",
                                         std::move(body), std::move(cancel));
}

AddComputerResult<DeviceAccessReceipt> AddComputerAPI::access(CancellationToken cancel) const
{
    // A GET passes no body at all, which is distinct from passing an empty one.
    return registryExchange<DeviceAccessReceipt>(host_, token_, transport_, QStringLiteral("devices/self"), "GET",
                                                 std::nullopt, std::move(cancel));
}

AddComputerResult<ComputeInventoryResponse> AddComputerAPI::hosts(CancellationToken cancel) const
{
    return registryExchange<ComputeInventoryResponse>(host_, token_, transport_, QStringLiteral("compute/hosts"),
                                                      "GET", std::nullopt, std::move(cancel));
}

} // namespace pelorin
