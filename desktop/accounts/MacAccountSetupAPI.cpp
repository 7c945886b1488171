#include "desktop/accounts/MacAccountSetupAPI.h"

#include "client/networking/BearerRequest.h"
#include "client/networking/RavlinEndpoints.h"
#include "client/networking/RawUrl.h"
#include "desktop/accounts/MacAccountSetupMessages.h"

namespace pelorin {

namespace {

using SetupApiBody = std::optional<Expected<QByteArray, EncodeError>>;

Unexpected<MacAccountSetupFailure> setupApiFailure(MacAccountSetupFailure failure)
{
    return Unexpected<MacAccountSetupFailure>{std::move(failure)};
}

// What the request core's failure means here. Our own reply cap cutting a body off is a reply
// this client does not use; every other transport failure is handed on as it came.
MacAccountSetupFailure setupApiCoreFailure(const RavlinAPIError& error)
{
    if (const auto* transport = std::get_if<RavlinAPIError::Transport>(&error.reason)) {
        if (const auto* url = std::get_if<UrlError>(&transport->error);
            url && url->code == UrlErrorCode::dataLengthExceedsMaximum)
            return MacAccountSetupError::unavailable();
        return transport->error;
    }
    if (const auto* decode = std::get_if<RavlinAPIError::Decode>(&error.reason))
        return *decode;
    if (const auto* encode = std::get_if<RavlinAPIError::Encode>(&error.reason))
        return *encode;
    return MacAccountSetupError::unavailable();
}

// "<prefix><identifier as one segment><suffix>"; none for an identifier that would not stay one
// segment ("", "." and ".." are dropped or climb a level on the way) or has no text to encode.
std::optional<QString> setupApiPath(const char* prefix, const QString& id, const char* suffix = "")
{
    if (!QStringView(id).isValidUtf16())
        return std::nullopt;
    const std::optional<QString> segment = RavlinEndpoints::segment(id);
    if (!segment)
        return std::nullopt;
    return QString::fromLatin1(prefix) + *segment + QString::fromLatin1(suffix);
}

// One request: composed, sent once, its reply checked and decoded as T.
template <class T>
MacAccountSetupResult<T> setupApiExchange(RavlinAPI core, QString token, std::optional<QString> path,
                                       QByteArray method, SetupApiBody body)
{
    if (!path)
        co_return setupApiFailure(MacAccountSetupError::unavailable());
    auto composed = MacAccountSetupAPI::compose(core.host(), token, *path, method);
    if (!composed)
        co_return setupApiFailure(composed.error());
    GatewayRequest request = std::move(composed).value();
    if (body) {
        if (!*body)
            co_return setupApiFailure(RavlinAPIError::Encode{body->error()});
        request.body = body->value();
        request.setHeader("Content-Type", "application/json");
    }

    const RavlinAPI::ReplyLimits limits{MacAccountSetupAPI::maximumReplyBytes,
                                        std::chrono::milliseconds(MacAccountSetupAPI::timeLimit)};
    const CancellationToken cancel;
    auto sending = core.send(std::move(request), false, cancel, limits);
    Expected<GatewayResponse, RavlinAPIError> answer = co_await std::move(sending);
    if (!answer)
        co_return setupApiFailure(setupApiCoreFailure(answer.error()));
    if (answer->status < 100 || answer->status > 599)
        co_return setupApiFailure(MacAccountSetupError::unavailable());
    // Before the status: an oversized refusal is not read either.
    if (answer->body.size() > MacAccountSetupAPI::maximumReplyBytes)
        co_return setupApiFailure(MacAccountSetupError::unavailable());
    if (answer->status < 200 || answer->status > 299)
        co_return setupApiFailure(MacAccountSetupAPI::refusal(answer->status, answer->body));

    auto decoding = RavlinAPI::readInArrivalOrder<T>(std::move(answer), cancel);
    Expected<T, RavlinAPIError> decoded = co_await std::move(decoding);
    if (!decoded)
        co_return setupApiFailure(setupApiCoreFailure(decoded.error()));
    T value = std::move(decoded).value();
    co_return value;
}

template <class T>
MacAccountSetupResult<T> setupApiRefused(MacAccountSetupError error)
{
    co_return setupApiFailure(std::move(error));
}

template <class B>
SetupApiBody setupApiBody(const B& record)
{
    return encodeJson(record);
}

} // namespace

MacAccountSetupAPI::MacAccountSetupAPI(RavlinAPI core, QString token) : core_(std::move(core)), token_(std::move(token))
{
}

bool MacAccountSetupAPI::confidential(const QString& address)
{
    QStringView text = QStringView(address).trimmed();
    while (text.startsWith(u'/'))
        text = text.sliced(1);
    while (text.endsWith(u'/'))
        text.chop(1);
    const std::optional<RawUrl> url = RawUrl::parse(text);
    if (!url || !url->scheme)
        return false;
    const QString scheme = url->scheme->toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http" || !url->host)
        return false;
    QString host = url->host->toLower();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.sliced(1, host.size() - 2);
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

Expected<GatewayRequest, MacAccountSetupError> MacAccountSetupAPI::compose(const Host& host, const QString& token,
                                                                           const QString& path,
                                                                           const QByteArray& method)
{
    auto request = bearerRequest(host, token, path, method, std::nullopt, timeLimit, maximumReplyBytes);
    if (!request)
        return Unexpected{MacAccountSetupError::unavailable()};
    return std::move(request).value();
}

MacAccountSetupError MacAccountSetupAPI::refusal(int status, QByteArrayView body)
{
    const GatewayRefusal said = GatewayRefusal::read(body);
    QString code = said.code.value_or(QStringLiteral("setup_failed"));
    QString message = said.error.value_or(MacAccountSetupMessages::unconfirmed());
    if (status == 404 && code == u"attempt_not_found")
        return MacAccountSetupError::noRecord(std::move(code), std::move(message));
    return MacAccountSetupError::refused(status, std::move(code), std::move(message));
}

MacAccountSetupResult<AccountSetupOverview> MacAccountSetupAPI::overview()
{
    return setupApiExchange<AccountSetupOverview>(core_, token_, QStringLiteral("account-setup"), "GET",
                                                  std::nullopt);
}

MacAccountSetupResult<AccountSetupReceiptResponse> MacAccountSetupAPI::receipt(QString operationId)
{
    return setupApiExchange<AccountSetupReceiptResponse>(
        core_, token_, setupApiPath("account-setup/attempts/", operationId), "GET", std::nullopt);
}

MacAccountSetupResult<AccountSetupBeginResponse> MacAccountSetupAPI::begin(MacAccountSetupBeginRequest request)
{
    // Before anything else: a key never meets an address that would show it on the way.
    if (request.apiKey && !confidential(core_.host().baseURL))
        return setupApiRefused<AccountSetupBeginResponse>(MacAccountSetupError::insecureTransport());
    return setupApiExchange<AccountSetupBeginResponse>(core_, token_, QStringLiteral("account-setup/attempts"), "POST",
                                                       setupApiBody(request));
}

MacAccountSetupResult<AccountSetupReceiptResponse> MacAccountSetupAPI::cancel(QString operationId,
                                                                              MacAccountSetupOperationIdentity identity)
{
    return setupApiExchange<AccountSetupReceiptResponse>(
        core_, token_, setupApiPath("account-setup/attempts/", operationId, "/cancel"), "POST", setupApiBody(identity));
}

MacAccountSetupResult<AccountSetupReceiptResponse>
MacAccountSetupAPI::reconcile(QString operationId, MacAccountSetupOperationIdentity identity)
{
    return setupApiExchange<AccountSetupReceiptResponse>(core_, token_,
                                                         setupApiPath("account-setup/attempts/", operationId,
                                                                      "/reconcile"),
                                                         "POST", setupApiBody(identity));
}

MacAccountSetupResult<MacAccountSetupFenceResult> MacAccountSetupAPI::fence(QString operationId, QString hostId)
{
    const MacAccountSetupFenceRequest request{std::move(hostId)};
    return setupApiExchange<MacAccountSetupFenceResult>(
        core_, token_, setupApiPath("account-setup/attempts/", operationId, "/fence"), "POST", setupApiBody(request));
}

MacAccountSetupResult<AccountSetupAccountResponse> MacAccountSetupAPI::check(QString accountId)
{
    return setupApiExchange<AccountSetupAccountResponse>(
        core_, token_, setupApiPath("account-setup/accounts/", accountId, "/check"), "POST", std::nullopt);
}

MacAccountSetupResult<AccountSetupReceiptResponse>
MacAccountSetupAPI::disconnect(QString accountId, MacAccountSetupDisconnectRequest request)
{
    return setupApiExchange<AccountSetupReceiptResponse>(core_, token_,
                                                         setupApiPath("account-setup/accounts/", accountId,
                                                                      "/disconnect"),
                                                         "POST", setupApiBody(request));
}

} // namespace pelorin
