#include "client/networking/DeskPortfolioAPI.h"

#include "client/models/HostEndpoint.h"
#include "client/networking/GatewayAddress.h"
#include "client/networking/RawUrl.h"

#include <QUrl>

#include <algorithm>

namespace pelorin {

namespace {

// The reply of GET brackwell/decisions.
struct DeskPortfolioDecisionsEnvelope {
    std::vector<BrackwellDecision> decisions;

    static auto fields() { return std::tuple{field::required("decisions", &DeskPortfolioDecisionsEnvelope::decisions)}; }
};

// The body of a refusal.
struct DeskPortfolioServerError {
    QString error;

    static auto fields() { return std::tuple{field::required("error", &DeskPortfolioServerError::error)}; }
};

using PortfolioError = DeskPortfolioClientError;

Unexpected<PortfolioError> portfolioFailure(PortfolioError error)
{
    return Unexpected{error};
}

// A value percent-encoded so that the gateway reads back exactly what was given ("&", "=" and "+"
// included); none for text that is not valid UTF-16 and so has no UTF-8 to encode.
std::optional<QString> portfolioEncoded(const QString& value)
{
    if (!QStringView(value).isValidUtf16())
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

PortfolioError portfolioTransportError(const TransportError& error, const CancellationToken& cancel)
{
    if (std::holds_alternative<TaskCancelled>(error))
        return PortfolioError::cancelled();
    if (const auto* url = std::get_if<UrlError>(&error)) {
        if (url->code == UrlErrorCode::dataLengthExceedsMaximum)
            return PortfolioError::tooLarge();
        // Only the caller's own cancel is a cancellation; the network stack's is a failed read.
        if (url->code == UrlErrorCode::cancelled && cancel.isCancelled())
            return PortfolioError::cancelled();
    }
    if (const auto* hub = std::get_if<MacGatewayTransportHubFailure>(&error)) {
        switch (*hub) {
        case MacGatewayTransportHubFailure::secureAddressRequired:
            return PortfolioError::secureAddressRequired();
        case MacGatewayTransportHubFailure::localVerificationRequired:
            return PortfolioError::verificationRequired();
        }
    }
    return PortfolioError::unavailable();
}

PortfolioError portfolioCoreError(const RavlinAPIError& error, const CancellationToken& cancel)
{
    if (const auto* transport = std::get_if<RavlinAPIError::Transport>(&error.reason))
        return portfolioTransportError(transport->error, cancel);
    if (std::holds_alternative<RavlinAPIError::Decode>(error.reason))
        return PortfolioError::decode();
    return PortfolioError::unavailable();
}

bool refusalSays(const GatewayResponse& response, QLatin1StringView code)
{
    const auto body = decodeJson<DeskPortfolioServerError>(response.body);
    return body && body->error == code;
}

// One request, answered with a 2xx from the origin asked within the cap, or why not.
QCoro::Task<Expected<GatewayResponse, PortfolioError>> portfolioExchange(RavlinAPI core,
                                                                       DeskPortfolioAPI::TokenSource token,
                                                                       QString path, QByteArray method,
                                                                       std::optional<QByteArray> body,
                                                                       CancellationToken cancel)
{
    // Read now, not when the client was made: the owner may have paired again meanwhile.
    const std::optional<QString> saved = token ? token() : std::nullopt;
    auto composed = DeskPortfolioAPI::compose(core.host(), saved, path, method, body);
    if (!composed)
        co_return portfolioFailure(composed.error());
    GatewayRequest request = std::move(composed).value();
    const QString asked = request.url;
    const RavlinAPI::ReplyLimits limits{DeskPortfolioAPI::maximumReplyBytes,
                                        std::chrono::milliseconds(DeskPortfolioAPI::timeLimit)};
    auto sending = core.send(std::move(request), false, cancel, limits);
    Expected<GatewayResponse, RavlinAPIError> answer = co_await std::move(sending);
    if (!answer)
        co_return portfolioFailure(portfolioCoreError(answer.error(), cancel));

    GatewayResponse response = std::move(answer).value();
    // The transport cuts a longer body off; this holds whatever the status.
    if (response.body.size() > DeskPortfolioAPI::maximumReplyBytes)
        co_return portfolioFailure(PortfolioError::tooLarge());
    if (!response.url.isEmpty() && !DeskPortfolioAPI::sameOrigin(asked, response.url))
        co_return portfolioFailure(PortfolioError::unavailable());
    if (response.status >= 200 && response.status <= 299)
        co_return response;
    if (method == "GET" && response.status == 503 && refusalSays(response, QLatin1StringView("desk_unconfigured")))
        co_return portfolioFailure(PortfolioError::deskUnconfigured());
    if (method == "GET" && response.status == 404 &&
        refusalSays(response, QLatin1StringView("brackwell_not_installed")))
        co_return portfolioFailure(PortfolioError::brackwellNotInstalled());
    co_return portfolioFailure(PortfolioError::http(response.status));
}

template <class T>
DeskPortfolioResult<T> portfolioRead(RavlinAPI core, DeskPortfolioAPI::TokenSource token, QString path,
                                     QByteArray method, std::optional<QByteArray> body, CancellationToken cancel)
{
    auto exchanging = portfolioExchange(core, std::move(token), std::move(path), std::move(method), std::move(body),
                                        cancel);
    Expected<GatewayResponse, PortfolioError> answer = co_await std::move(exchanging);
    if (!answer)
        co_return portfolioFailure(answer.error());
    Expected<GatewayResponse, RavlinAPIError> received = std::move(answer).value();
    auto decoding = RavlinAPI::readInArrivalOrder<T>(std::move(received), cancel);
    Expected<T, RavlinAPIError> decoded = co_await std::move(decoding);
    if (!decoded)
        co_return portfolioFailure(portfolioCoreError(decoded.error(), cancel));
    T value = std::move(decoded).value();
    co_return value;
}

template <class T>
DeskPortfolioResult<T> portfolioRefused(PortfolioError error)
{
    co_return portfolioFailure(error);
}

DeskPortfolioResult<std::vector<BrackwellDecision>> portfolioDecisions(DeskPortfolioResult<DeskPortfolioDecisionsEnvelope> read)
{
    Expected<DeskPortfolioDecisionsEnvelope, PortfolioError> envelope = co_await std::move(read);
    if (!envelope)
        co_return portfolioFailure(envelope.error());
    std::vector<BrackwellDecision> decisions = std::move(envelope->decisions);
    co_return decisions;
}

// A memory reply of another project is no reply to this read; a save must also come back with
// a memory newer than the one it was made against.
DeskPortfolioResult<DeskProjectMemoryEnvelope> portfolioMemory(DeskPortfolioResult<DeskProjectMemoryEnvelope> read,
                                                               QString projectId,
                                                               std::optional<qint64> savedAgainst)
{
    Expected<DeskProjectMemoryEnvelope, PortfolioError> envelope = co_await std::move(read);
    if (!envelope)
        co_return portfolioFailure(envelope.error());
    const std::optional<DeskProjectMemory>& memory = envelope->memory;
    if (memory && memory->projectId != projectId)
        co_return portfolioFailure(PortfolioError::decode());
    if (savedAgainst && (!memory || memory->revision <= *savedAgainst))
        co_return portfolioFailure(PortfolioError::decode());
    DeskProjectMemoryEnvelope accepted = std::move(envelope).value();
    co_return accepted;
}

} // namespace

DeskPortfolioAPI::DeskPortfolioAPI(RavlinAPI core, TokenSource token) : core_(std::move(core)), token_(std::move(token))
{
}

bool DeskPortfolioAPI::headerSafe(const std::optional<QString>& token)
{
    if (!token || token->isEmpty() || token->size() > maximumTokenLength)
        return false;
    // The token is the credential alone; the scheme word is ours to add.
    if (token->startsWith(QLatin1StringView("Bearer "), Qt::CaseInsensitive))
        return false;
    return std::ranges::all_of(*token, [](QChar c) { return c.unicode() >= 33 && c.unicode() <= 126; });
}

std::optional<QString> DeskPortfolioAPI::memoryPath(const QString& projectId)
{
    if (projectId.isEmpty())
        return std::nullopt;
    const auto segment = portfolioEncoded(projectId);
    if (!segment)
        return std::nullopt;
    return QStringLiteral("projects/") + *segment + QStringLiteral("/memory");
}

Expected<GatewayRequest, DeskPortfolioClientError> DeskPortfolioAPI::compose(const Host& host,
                                                                             const std::optional<QString>& token,
                                                                             const QString& path,
                                                                             const QByteArray& method,
                                                                             const std::optional<QByteArray>& body)
{
    if (host.baseURL == Host::demo().baseURL || HostEndpoint::validationMessage(host.baseURL))
        return portfolioFailure(PortfolioError::unavailable());
    const std::optional<QString> url = gatewayAddress(host.baseURL, path);
    if (!url)
        return portfolioFailure(PortfolioError::unavailable());
    if (!headerSafe(token))
        return portfolioFailure(PortfolioError::missingToken());

    GatewayRequest request = GatewayRequest::json(*url, method, body, std::chrono::milliseconds(timeLimit),
                                                  maximumReplyBytes, std::chrono::milliseconds(timeLimit));
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
    return request;
}

bool DeskPortfolioAPI::sameOrigin(const QString& asked, const QString& answered)
{
    const auto a = RawUrl::parse(asked);
    const auto b = RawUrl::parse(answered);
    if (!a || !b || !a->scheme || !b->scheme)
        return false;
    // Scheme and host name are compared without regard to letter case: the network stack writes
    // the answering host in small letters whatever the owner typed.
    if (a->scheme->compare(*b->scheme, Qt::CaseInsensitive) != 0)
        return false;
    if (a->host.has_value() != b->host.has_value())
        return false;
    if (a->host && a->host->compare(*b->host, Qt::CaseInsensitive) != 0)
        return false;
    const auto port = [](const RawUrl& url) {
        if (url.port && !url.port->isEmpty())
            return url.portNumber().value_or(-1);
        return url.scheme->compare(QLatin1StringView("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    };
    return port(*a) == port(*b);
}

DeskPortfolioResult<WorkBoard> DeskPortfolioAPI::work(CancellationToken cancel) const
{
    return portfolioRead<WorkBoard>(core_, token_, QStringLiteral("work"), "GET", std::nullopt, std::move(cancel));
}

DeskPortfolioResult<BrackwellSummary> DeskPortfolioAPI::summary(CancellationToken cancel) const
{
    return portfolioRead<BrackwellSummary>(core_, token_, QStringLiteral("brackwell/summary"), "GET", std::nullopt,
                                           std::move(cancel));
}

DeskPortfolioResult<std::vector<BrackwellDecision>> DeskPortfolioAPI::decisions(CancellationToken cancel) const
{
    return portfolioDecisions(portfolioRead<DeskPortfolioDecisionsEnvelope>(
        core_, token_, QStringLiteral("brackwell/decisions"), "GET", std::nullopt, std::move(cancel)));
}

DeskPortfolioResult<DeskPortfolioControlEnvelope> DeskPortfolioAPI::control(QString projectId,
                                                                            std::optional<QString> taskId,
                                                                            CancellationToken cancel) const
{
    const auto project = portfolioEncoded(projectId);
    const auto task = taskId ? portfolioEncoded(*taskId) : std::optional<QString>(QString());
    if (!project || !task)
        return portfolioRefused<DeskPortfolioControlEnvelope>(PortfolioError::decode());
    QString path = QStringLiteral("brackwell/desk/control?projectId=") + *project;
    if (taskId)
        path += QStringLiteral("&taskId=") + *task;
    return portfolioRead<DeskPortfolioControlEnvelope>(core_, token_, std::move(path), "GET", std::nullopt,
                                                       std::move(cancel));
}

DeskPortfolioResult<DeskPortfolioExecuteEnvelope> DeskPortfolioAPI::execute(QByteArray body,
                                                                            CancellationToken cancel) const
{
    return portfolioRead<DeskPortfolioExecuteEnvelope>(core_, token_, QStringLiteral("brackwell/desk/execute"), "POST",
                                                       std::move(body), std::move(cancel));
}

DeskPortfolioResult<DeskPortfolioReceiptEnvelope> DeskPortfolioAPI::receipt(QByteArray body,
                                                                            CancellationToken cancel) const
{
    return portfolioRead<DeskPortfolioReceiptEnvelope>(core_, token_, QStringLiteral("brackwell/desk/receipt"), "POST",
                                                       std::move(body), std::move(cancel));
}

DeskPortfolioResult<DeskProjectMemoryEnvelope> DeskPortfolioAPI::projectMemory(QString projectId,
                                                                               std::optional<qint64> before,
                                                                               CancellationToken cancel) const
{
    auto path = memoryPath(projectId);
    if (!path)
        return portfolioRefused<DeskProjectMemoryEnvelope>(PortfolioError::decode());
    if (before)
        *path += QStringLiteral("?before=") + QString::number(*before);
    return portfolioMemory(portfolioRead<DeskProjectMemoryEnvelope>(core_, token_, std::move(*path), "GET",
                                                                    std::nullopt, std::move(cancel)),
                           std::move(projectId), std::nullopt);
}

DeskPortfolioResult<DeskProjectMemoryEnvelope> DeskPortfolioAPI::projectMemoryGoals(QString projectId, qint64 before,
                                                                                    CancellationToken cancel) const
{
    auto path = memoryPath(projectId);
    if (!path)
        return portfolioRefused<DeskProjectMemoryEnvelope>(PortfolioError::decode());
    *path += QStringLiteral("?goalBefore=") + QString::number(before);
    return portfolioMemory(portfolioRead<DeskProjectMemoryEnvelope>(core_, token_, std::move(*path), "GET",
                                                                    std::nullopt, std::move(cancel)),
                           std::move(projectId), std::nullopt);
}

DeskPortfolioResult<DeskProjectMemoryEnvelope> DeskPortfolioAPI::saveProjectMemory(QString projectId,
                                                                                   DeskProjectMemoryWrite write,
                                                                                   CancellationToken cancel) const
{
    auto path = memoryPath(projectId);
    if (!path)
        return portfolioRefused<DeskProjectMemoryEnvelope>(PortfolioError::decode());
    // The write holds only texts, flags and whole numbers, which always encode.
    auto encoded = encodeJson(write);
    if (!encoded)
        return portfolioRefused<DeskProjectMemoryEnvelope>(PortfolioError::decode());
    return portfolioMemory(portfolioRead<DeskProjectMemoryEnvelope>(core_, token_, std::move(*path), "POST",
                                                                    std::move(encoded).value(), std::move(cancel)),
                           std::move(projectId), write.expectedRevision);
}

} // namespace pelorin
