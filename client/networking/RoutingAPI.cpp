#include "client/networking/RoutingAPI.h"

#include "client/networking/BearerRequest.h"

#include <algorithm>

namespace pelorin {

namespace {

// The reply of a save or a reset.
struct RoutingWritten {
    RoutingOverview overview;

    static auto fields() { return std::tuple{field::required("overview", &RoutingWritten::overview)}; }
};

// The reply of the decisions read.
struct RoutingDecisionsReply {
    std::vector<RoutingDecisionRow> decisions;

    static auto fields() { return std::tuple{field::required("decisions", &RoutingDecisionsReply::decisions)}; }
};

// The body of a refusal; any key may be missing.
struct RoutingRefusal {
    std::optional<QString> code;
    std::optional<QString> error;
    std::optional<QString> field;
    std::optional<double> revision;

    static auto fields()
    {
        using R = RoutingRefusal;
        return std::tuple{field::optional("code", &R::code), field::optional("error", &R::error),
                          field::optional("field", &R::field), field::optional("revision", &R::revision)};
    }
};

Unexpected<RoutingFailure> routingFailure(RoutingAPIError error)
{
    return Unexpected{RoutingFailure{std::move(error)}};
}

// The core only fails on the way (transport) or while decoding a 2xx body.
RoutingFailure routingCoreFailure(const RavlinAPIError& error)
{
    if (const auto* transport = std::get_if<RavlinAPIError::Transport>(&error.reason)) {
        // Our own reply cap cut the body off: a reply this client does not read.
        if (const auto* url = std::get_if<UrlError>(&transport->error);
            url && url->code == UrlErrorCode::dataLengthExceedsMaximum)
            return RoutingAPIError::malformed();
        return transport->error;
    }
    return RoutingAPIError::malformed();
}

// The request step: one request, its reply checked and decoded as T.
template <class T>
RoutingResult<T> routingExchange(RavlinAPI core, QString token, QString path, QByteArray method,
                                 std::optional<QByteArray> body)
{
    auto composed = RoutingAPI::compose(core.host(), token, path, method, body);
    if (!composed)
        co_return routingFailure(composed.error());
    GatewayRequest request = std::move(composed).value();
    const RavlinAPI::ReplyLimits limits{RoutingAPI::maximumReplyBytes,
                                        std::chrono::milliseconds(RoutingAPI::timeLimit)};
    const CancellationToken cancel;
    auto sending = core.send(std::move(request), false, cancel, limits);
    Expected<GatewayResponse, RavlinAPIError> answer = co_await std::move(sending);
    if (!answer)
        co_return Unexpected{routingCoreFailure(answer.error())};

    // Before the status: an oversized refusal is no refusal this client reads either.
    if (answer->body.size() > RoutingAPI::maximumReplyBytes)
        co_return routingFailure(RoutingAPIError::malformed());
    if (answer->status < 200 || answer->status > 299)
        co_return routingFailure(RoutingAPI::refusal(answer->status, answer->body));

    auto decoding = RavlinAPI::readInArrivalOrder<T>(std::move(answer), cancel);
    Expected<T, RavlinAPIError> decoded = co_await std::move(decoding);
    if (!decoded)
        co_return Unexpected{routingCoreFailure(decoded.error())};
    T value = std::move(decoded).value();
    co_return value;
}

template <class T>
RoutingResult<T> routingRefused(RoutingAPIError error)
{
    co_return routingFailure(std::move(error));
}

RoutingResult<RoutingOverview> routingWrittenOverview(RoutingResult<RoutingWritten> write)
{
    Expected<RoutingWritten, RoutingFailure> written = co_await std::move(write);
    if (!written)
        co_return Unexpected{written.error()};
    RoutingOverview overview = std::move(written->overview);
    co_return overview;
}

RoutingResult<std::vector<RoutingDecisionRow>> routingDecisionRows(RoutingResult<RoutingDecisionsReply> read)
{
    Expected<RoutingDecisionsReply, RoutingFailure> reply = co_await std::move(read);
    if (!reply)
        co_return Unexpected{reply.error()};
    std::vector<RoutingDecisionRow> rows = std::move(reply->decisions);
    co_return rows;
}

// A body that cannot be written (a number that is not finite) is sent nowhere. Such a number can
// only have come from the computer's own reply, so it counts as a reply this client does not read.
template <class B>
std::optional<QByteArray> routingBody(const B& body)
{
    auto encoded = encodeJson(body);
    if (!encoded)
        return std::nullopt;
    return std::move(encoded).value();
}

} // namespace

RoutingAPI::RoutingAPI(RavlinAPI core, QString token) : core_(std::move(core)), token_(std::move(token)) {}

QString RoutingAPI::decisionsPath(int limit)
{
    return QStringLiteral("routing/decisions?limit=") + QString::number(std::clamp(limit, smallestLimit, largestLimit));
}

Expected<GatewayRequest, RoutingAPIError> RoutingAPI::compose(const Host& host, const QString& token,
                                                              const QString& path, const QByteArray& method,
                                                              const std::optional<QByteArray>& body)
{
    auto request = bearerRequest(host, token, path, method, body, timeLimit, maximumReplyBytes);
    if (!request)
        return Unexpected{RoutingAPIError::unavailable()};
    return std::move(request).value();
}

RoutingAPIError RoutingAPI::refusal(int status, const QByteArray& body)
{
    // A body that is not wholly a refusal is no refusal at all: none of its values count.
    const auto decoded = decodeJson<RoutingRefusal>(body);
    const RoutingRefusal said = decoded ? *decoded : RoutingRefusal{};
    if (status == 409)
        return RoutingAPIError::conflict(said.revision);
    if (status == 404)
        return RoutingAPIError::notSupported();
    if (status == 400 && said.field && said.error)
        return RoutingAPIError::invalidField(*said.field, *said.error);
    if (!said.code)
        return RoutingAPIError::refused(status, std::nullopt, std::nullopt);
    return RoutingAPIError::refused(status, said.code, said.error);
}

RoutingResult<RoutingOverview> RoutingAPI::overview()
{
    return routingExchange<RoutingOverview>(core_, token_, QStringLiteral("routing"), "GET", std::nullopt);
}

RoutingResult<RoutingOverview> RoutingAPI::save(RoutingSaveRequest request)
{
    auto body = routingBody(request);
    if (!body)
        return routingRefused<RoutingOverview>(RoutingAPIError::malformed());
    return routingWrittenOverview(
        routingExchange<RoutingWritten>(core_, token_, QStringLiteral("routing"), "PUT", std::move(body)));
}

RoutingResult<RoutingOverview> RoutingAPI::reset()
{
    return routingWrittenOverview(
        routingExchange<RoutingWritten>(core_, token_, QStringLiteral("routing/reset"), "POST", std::nullopt));
}

RoutingResult<RoutingPreview> RoutingAPI::preview(RoutingPreviewRequest request)
{
    auto body = routingBody(request);
    if (!body)
        return routingRefused<RoutingPreview>(RoutingAPIError::malformed());
    return routingExchange<RoutingPreview>(core_, token_, QStringLiteral("routing/preview"), "POST", std::move(body));
}

RoutingResult<std::vector<RoutingDecisionRow>> RoutingAPI::decisions(int limit)
{
    return routingDecisionRows(
        routingExchange<RoutingDecisionsReply>(core_, token_, decisionsPath(limit), "GET", std::nullopt));
}

} // namespace pelorin
