#include "desktop/accounts/MacAccountsAPI.h"

#include "client/networking/BearerRequest.h"

namespace pelorin {

namespace {

Unexpected<MacAccountsFailure> macAccountsFailed(MacAccountsFailure failure)
{
    return Unexpected{std::move(failure)};
}

// Our own reply cap, and an answer the transport could not take as HTTP, leave no usable reply;
// every other transport failure is handed on as it came.
MacAccountsFailure macAccountsFromTransport(const TransportError& error)
{
    if (const auto* url = std::get_if<UrlError>(&error);
        url && (url->code == UrlErrorCode::dataLengthExceedsMaximum || url->code == UrlErrorCode::badServerResponse))
        return MacAccountsError::unavailable;
    if (const auto* refusal = std::get_if<MacGatewayTransportFailure>(&error);
        refusal && *refusal == MacGatewayTransportFailure::invalidResponse)
        return MacAccountsError::unavailable;
    return error;
}

MacAccountsFailure macAccountsFromCore(const RavlinAPIError& error)
{
    if (const auto* transport = std::get_if<RavlinAPIError::Transport>(&error.reason))
        return macAccountsFromTransport(transport->error);
    if (const auto* decode = std::get_if<RavlinAPIError::Decode>(&error.reason))
        return decode->error;
    return MacAccountsError::unavailable;
}

template <class T>
MacAccountsResult<T> macAccountsRead(RavlinAPI core, QString token, QString path, CancellationToken cancel)
{
    auto composed = MacAccountsAPI::compose(core.host(), token, path);
    if (!composed)
        co_return macAccountsFailed(composed.error());
    GatewayRequest request = std::move(composed).value();
    const RavlinAPI::ReplyLimits limits{MacAccountsAPI::maximumReplyBytes,
                                        std::chrono::milliseconds(MacAccountsAPI::timeLimit)};
    auto sending = core.send(std::move(request), false, cancel, limits);
    Expected<GatewayResponse, RavlinAPIError> answer = co_await std::move(sending);
    if (!answer)
        co_return macAccountsFailed(macAccountsFromCore(answer.error()));

    // A refused answer's status and body are neither kept nor shown.
    if (answer->status < 200 || answer->status > 299 || answer->body.size() > MacAccountsAPI::maximumReplyBytes)
        co_return macAccountsFailed(MacAccountsError::unavailable);

    auto decoding = RavlinAPI::readInArrivalOrder<T>(std::move(answer), cancel);
    Expected<T, RavlinAPIError> decoded = co_await std::move(decoding);
    if (!decoded)
        co_return macAccountsFailed(macAccountsFromCore(decoded.error()));
    T value = std::move(decoded).value();
    co_return value;
}

} // namespace

MacAccountsAPI::MacAccountsAPI(RavlinAPI core, QString token) : core_(std::move(core)), token_(std::move(token)) {}

Expected<GatewayRequest, MacAccountsError> MacAccountsAPI::compose(const Host& host, const QString& token,
                                                                   const QString& path)
{
    auto request = bearerRequest(host, token, path, "GET", std::nullopt, timeLimit, maximumReplyBytes);
    if (!request)
        return Unexpected{MacAccountsError::unavailable};
    return std::move(request).value();
}

MacAccountsResult<DeviceAccessReceipt> MacAccountsAPI::access(CancellationToken cancel) const
{
    return macAccountsRead<DeviceAccessReceipt>(core_, token_, QStringLiteral("devices/self"), std::move(cancel));
}

MacAccountsResult<RuntimeStatus> MacAccountsAPI::runtimeStatus(CancellationToken cancel) const
{
    return macAccountsRead<RuntimeStatus>(core_, token_, QStringLiteral("runtime/status"), std::move(cancel));
}

MacAccountsResult<ProviderCatalogResponse> MacAccountsAPI::providers(CancellationToken cancel) const
{
    return macAccountsRead<ProviderCatalogResponse>(core_, token_, QStringLiteral("providers"), std::move(cancel));
}

MacAccountsResult<CodexAccountsResponse> MacAccountsAPI::codexAccounts(CancellationToken cancel) const
{
    return macAccountsRead<CodexAccountsResponse>(core_, token_, QStringLiteral("codex/accounts"),
                                                  std::move(cancel));
}

MacAccountsResult<ManagedLaunchOptions> MacAccountsAPI::managedOptions(CancellationToken cancel) const
{
    return macAccountsRead<ManagedLaunchOptions>(core_, token_, QStringLiteral("runtime/managed/options"),
                                                 std::move(cancel));
}

MacAccountsResult<FuelSnapshot> MacAccountsAPI::fuel(CancellationToken cancel) const
{
    return macAccountsRead<FuelSnapshot>(core_, token_, QStringLiteral("usage/snapshot"), std::move(cancel));
}

} // namespace pelorin
