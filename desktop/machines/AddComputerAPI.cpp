#include "desktop/machines/AddComputerAPI.h"

#include "client/models/UuidText.h"
#include "client/networking/BearerRequest.h"
#include "client/networking/RavlinAPI.h"
#include "client/networking/RawUrl.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {

namespace {

// Whether an answer came from the address asked. Scheme and host are compared without regard to
// letter case and an https port of 443 equals none, since the network stack may write either;
// anything else, a redirect's new path or origin included, is another address.
bool sameRegistryAddress(const QString& asked, const QString& answered)
{
    if (asked == answered)
        return true;
    const auto a = RawUrl::parse(asked);
    const auto b = RawUrl::parse(answered);
    if (!a || !b || !a->scheme || !b->scheme || !a->host || !b->host)
        return false;
    const auto port = [](const RawUrl& url) { return url.port ? url.portNumber().value_or(-1) : 443; };
    return a->scheme->compare(*b->scheme, Qt::CaseInsensitive) == 0 &&
           a->host->compare(*b->host, Qt::CaseInsensitive) == 0 && port(*a) == port(*b) && a->user == b->user &&
           a->password == b->password && a->path == b->path && a->query == b->query && a->fragment == b->fragment;
}

// Our own reply cap, and an answer the transport could not take as HTTP, leave no usable reply;
// every other transport failure is handed on as it came.
AddComputerFailure registryFromTransport(const TransportError& error)
{
    if (const auto* url = std::get_if<UrlError>(&error);
        url && (url->code == UrlErrorCode::dataLengthExceedsMaximum || url->code == UrlErrorCode::badServerResponse))
        return DashboardReadError::unavailable;
    if (const auto* refusal = std::get_if<MacGatewayTransportFailure>(&error);
        refusal && *refusal == MacGatewayTransportFailure::invalidResponse)
        return DashboardReadError::unavailable;
    return error;
}

Unexpected<AddComputerFailure> registryFailed(AddComputerFailure failure) { return Unexpected{std::move(failure)}; }

// The one request core: compose, send once, check the answer, decode it as T.
template <class T>
AddComputerResult<T> registryExchange(Host host, QString token, GatewayDataTransport transport, QString path,
                                      QByteArray method, std::optional<QByteArray> body, CancellationToken cancel)
{
    auto composed = AddComputerAPI::compose(host, token, path, method, body);
    if (!composed)
        co_return registryFailed(composed.error());
    GatewayRequest request = std::move(composed).value();
    const QString asked = request.url;
    auto sending = transport(std::move(request), cancel);
    Expected<GatewayResponse, TransportError> answer = co_await std::move(sending);
    if (!answer)
        co_return registryFailed(registryFromTransport(answer.error()));

    // No status has a meaning of its own: a refusal's body is never read.
    const GatewayResponse& response = *answer;
    if (response.status < 200 || response.status > 299 || !sameRegistryAddress(asked, response.url) ||
        response.body.size() > AddComputerAPI::maximumReplyBytes)
        co_return registryFailed(DashboardReadError::unavailable);

    Expected<GatewayResponse, RavlinAPIError> received = std::move(answer).value();
    auto decoding = RavlinAPI::readInArrivalOrder<T>(std::move(received), cancel);
    Expected<T, RavlinAPIError> decoded = co_await std::move(decoding);
    if (decoded) {
        T value = std::move(decoded).value();
        co_return value;
    }
    if (const auto* decode = std::get_if<RavlinAPIError::Decode>(&decoded.error().reason))
        co_return registryFailed(decode->error);
    if (const auto* transported = std::get_if<RavlinAPIError::Transport>(&decoded.error().reason))
        co_return registryFailed(registryFromTransport(transported->error));
    co_return registryFailed(DashboardReadError::unavailable);
}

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
    auto request = bearerRequest(host, token, path, method, body, std::chrono::milliseconds(requestTimeout),
                                 maximumReplyBytes);
    if (!request)
        return Unexpected{DashboardReadError::unavailable};
    return std::move(request).value();
}

QByteArray AddComputerAPI::runBody(const QUuid& requestId, qint64 revision)
{
    const QJsonObject body{{QStringLiteral("requestId"), requestId.toString(QUuid::WithoutBraces).toLower()},
                           {QStringLiteral("expectedRevision"), revision}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

AddComputerResult<ComputeHost> AddComputerAPI::update(QString id, QByteArray body, CancellationToken cancel) const
{
    if (!uuidFromText(id))
        return registryRefused<ComputeHost>(DashboardReadError::invalidResponse);
    return registryExchange<ComputeHost>(host_, token_, transport_, QStringLiteral("compute/hosts/") + id, "PUT",
                                         std::move(body), std::move(cancel));
}

AddComputerResult<ComputeHost> AddComputerAPI::verify(QString id, QUuid requestId, qint64 revision,
                                                      CancellationToken cancel) const
{
    if (!uuidFromText(id))
        return registryRefused<ComputeHost>(DashboardReadError::invalidResponse);
    return registryExchange<ComputeHost>(host_, token_, transport_,
                                         QStringLiteral("compute/hosts/") + id + QStringLiteral("/verify"), "POST",
                                         runBody(requestId, revision), std::move(cancel));
}

AddComputerResult<ComputeHost> AddComputerAPI::measure(QString id, QUuid requestId, qint64 revision,
                                                       CancellationToken cancel) const
{
    if (!uuidFromText(id))
        return registryRefused<ComputeHost>(DashboardReadError::invalidResponse);
    return registryExchange<ComputeHost>(host_, token_, transport_,
                                         QStringLiteral("compute/hosts/") + id + QStringLiteral("/metrics"), "POST",
                                         runBody(requestId, revision), std::move(cancel));
}

AddComputerResult<ComputeHost> AddComputerAPI::create(QByteArray body, CancellationToken cancel) const
{
    return registryExchange<ComputeHost>(host_, token_, transport_, QStringLiteral("compute/hosts"), "POST",
                                         std::move(body), std::move(cancel));
}

AddComputerResult<DeviceAccessReceipt> AddComputerAPI::access(CancellationToken cancel) const
{
    return registryExchange<DeviceAccessReceipt>(host_, token_, transport_, QStringLiteral("devices/self"), "GET",
                                                 std::nullopt, std::move(cancel));
}

AddComputerResult<ComputeInventoryResponse> AddComputerAPI::hosts(CancellationToken cancel) const
{
    return registryExchange<ComputeInventoryResponse>(host_, token_, transport_, QStringLiteral("compute/hosts"),
                                                      "GET", std::nullopt, std::move(cancel));
}

} // namespace pelorin
