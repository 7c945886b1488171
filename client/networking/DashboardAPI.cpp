#include "client/networking/DashboardAPI.h"

#include "client/models/HostEndpoint.h"
#include "client/networking/GatewayAddress.h"
#include "client/networking/RavlinAPI.h"
#include "client/networking/RavlinEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {

namespace {

// The body of a refused change. A member of another type makes the whole body unreadable.
struct DashboardRefusal {
    std::optional<QString> code;
    std::optional<QString> error;

    static auto fields()
    {
        return std::tuple{field::optional("code", &DashboardRefusal::code),
                          field::optional("error", &DashboardRefusal::error)};
    }
};

DashboardFailure dashboardFailure(DashboardFailure failure) { return failure; }

// A body past the cap, or an answer the transport could not take as HTTP, is no acceptable
// answer; every other transport failure stays as it came.
DashboardFailure dashboardFromTransport(const TransportError& error)
{
    if (noUsableAnswer(error))
        return DashboardReadError::unavailable;
    return error;
}

DashboardActionRefused dashboardRefusalOf(const GatewayResponse& response)
{
    DashboardActionRefused refused{response.status, std::nullopt, std::nullopt};
    if (response.body.size() > DashboardAPI::maximumRefusalBytes)
        return refused;
    const auto body = decodeJson<DashboardRefusal>(response.body);
    if (body) {
        refused.code = body->code;
        refused.message = body->error;
    }
    return refused;
}

template <class T>
DashboardResult<T> dashboardExchange(Host host, QString token, GatewayDataTransport transport, QString path, QByteArray method,
                            std::optional<QByteArray> body, CancellationToken cancel)
{
    auto composed = DashboardAPI::compose(host, token, path, method, body);
    if (!composed)
        co_return Unexpected{dashboardFailure(composed.error())};
    GatewayRequest request = std::move(composed).value();
    const QString asked = request.url;
    auto sending = transport(std::move(request), cancel);
    Expected<GatewayResponse, TransportError> answer = co_await std::move(sending);
    if (!answer)
        co_return Unexpected{dashboardFromTransport(answer.error())};

    const GatewayResponse& response = *answer;
    if (response.status < 100 || response.status > 599 || !sameAnswerAddress(asked, response.url))
        co_return Unexpected{dashboardFailure(DashboardReadError::unavailable)};
    if (response.status == 404)
        co_return Unexpected{dashboardFailure(DashboardReadError::notFound)};
    if (method != "GET" && response.status >= 400 && response.status <= 499)
        co_return Unexpected{dashboardFailure(dashboardRefusalOf(response))};
    if (response.status != 200 || response.body.size() > DashboardAPI::maximumReplyBytes)
        co_return Unexpected{dashboardFailure(DashboardReadError::unavailable)};

    Expected<GatewayResponse, RavlinAPIError> received = std::move(answer).value();
    auto decoding = RavlinAPI::readInArrivalOrder<T>(std::move(received), cancel);
    Expected<T, RavlinAPIError> decoded = co_await std::move(decoding);
    if (decoded)
        co_return std::move(decoded).value();
    if (const auto* decode = std::get_if<RavlinAPIError::Decode>(&decoded.error().reason))
        co_return Unexpected{dashboardFailure(decode->error)};
    if (const auto* transported = std::get_if<RavlinAPIError::Transport>(&decoded.error().reason))
        co_return Unexpected{dashboardFailure(transported->error)};
    co_return Unexpected{dashboardFailure(DashboardReadError::unavailable)};
}

QByteArray compactDashboardBody(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

template <class T>
DashboardResult<T> refusedDashboardIdentifier()
{
    co_return Unexpected{dashboardFailure(DashboardActionRefused{400, std::nullopt, std::nullopt})};
}

} // namespace

DashboardAPI::DashboardAPI(Host host, QString token, GatewayDataTransport transport)
    : host_(std::move(host)), token_(std::move(token)), transport_(std::move(transport))
{
}

Expected<GatewayRequest, DashboardReadError> DashboardAPI::compose(const Host& host, const QString& token,
                                                                   const QString& path, const QByteArray& method,
                                                                   const std::optional<QByteArray>& body)
{
    const Unexpected refused{DashboardReadError::unavailable};
    if (host.baseURL == Host::demo().baseURL || !RavlinAPI::usableToken(token) ||
        HostEndpoint::validationMessage(host.baseURL))
        return refused;
    const std::optional<QString> address = gatewayAddress(host.baseURL, path);
    if (!address)
        return refused;

    GatewayRequest request = GatewayRequest::json(*address, method, body, std::chrono::milliseconds(requestTimeout),
                                                  maximumReplyBytes);
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

std::optional<QString> DashboardAPI::taskPath(QStringView projectId, QStringView taskId, QStringView action)
{
    const auto project = RavlinEndpoints::segment(projectId);
    const auto task = RavlinEndpoints::segment(taskId);
    if (!project || !task)
        return std::nullopt;
    return QStringLiteral("work/tasks/") + *project + u'/' + *task + u'/' + action.toString();
}

DashboardResult<DeviceAccessReceipt> DashboardAPI::access(CancellationToken cancel) const
{
    return dashboardExchange<DeviceAccessReceipt>(host_, token_, transport_, QStringLiteral("devices/self"), "GET",
                                         std::nullopt, std::move(cancel));
}

DashboardResult<DashboardOverview> DashboardAPI::overview(CancellationToken cancel) const
{
    return dashboardExchange<DashboardOverview>(host_, token_, transport_, QStringLiteral("dashboard/overview"), "GET",
                                       std::nullopt, std::move(cancel));
}

DashboardResult<DashboardCapacityResponse> DashboardAPI::capacity(CancellationToken cancel) const
{
    return dashboardExchange<DashboardCapacityResponse>(host_, token_, transport_, QStringLiteral("driver/account-capacity"),
                                               "GET", std::nullopt, std::move(cancel));
}

DashboardResult<ProviderCatalogResponse> DashboardAPI::providers(CancellationToken cancel) const
{
    return dashboardExchange<ProviderCatalogResponse>(host_, token_, transport_, QStringLiteral("providers"), "GET",
                                             std::nullopt, std::move(cancel));
}

DashboardResult<CodexAccountsResponse> DashboardAPI::codex(CancellationToken cancel) const
{
    return dashboardExchange<CodexAccountsResponse>(host_, token_, transport_, QStringLiteral("codex/accounts"), "GET",
                                           std::nullopt, std::move(cancel));
}

DashboardResult<ManagedLaunchOptions> DashboardAPI::zorevu(CancellationToken cancel) const
{
    return dashboardExchange<ManagedLaunchOptions>(host_, token_, transport_, QStringLiteral("runtime/managed/options"), "GET",
                                          std::nullopt, std::move(cancel));
}

DashboardResult<WorkBoard> DashboardAPI::board(CancellationToken cancel) const
{
    return dashboardExchange<WorkBoard>(host_, token_, transport_, QStringLiteral("work"), "GET", std::nullopt,
                               std::move(cancel));
}

DashboardResult<WorkUnfinished> DashboardAPI::unfinished(CancellationToken cancel) const
{
    return dashboardExchange<WorkUnfinished>(host_, token_, transport_, QStringLiteral("work/unfinished"), "GET", std::nullopt,
                                    std::move(cancel));
}

DashboardResult<WorkTaskActionResult> DashboardAPI::done(QString projectId, QString taskId,
                                                         std::vector<QString> evidence, QString requestId,
                                                         CancellationToken cancel) const
{
    const auto path = taskPath(projectId, taskId, u"done");
    if (!path)
        return refusedDashboardIdentifier<WorkTaskActionResult>();
    QJsonArray lines;
    for (const QString& line : evidence)
        lines.append(line);
    const QJsonObject body{{QStringLiteral("evidence"), lines}, {QStringLiteral("requestId"), requestId}};
    return dashboardExchange<WorkTaskActionResult>(host_, token_, transport_, *path, "POST", compactDashboardBody(body), std::move(cancel));
}

DashboardResult<WorkTaskActionResult> DashboardAPI::drop(QString projectId, QString taskId, QString reason,
                                                         QString requestId, CancellationToken cancel) const
{
    const auto path = taskPath(projectId, taskId, u"drop");
    if (!path)
        return refusedDashboardIdentifier<WorkTaskActionResult>();
    const QJsonObject body{{QStringLiteral("reason"), reason}, {QStringLiteral("requestId"), requestId}};
    return dashboardExchange<WorkTaskActionResult>(host_, token_, transport_, *path, "POST", compactDashboardBody(body), std::move(cancel));
}

DashboardResult<WorkTaskActionResult> DashboardAPI::reopen(QString projectId, QString taskId, QString requestId,
                                                           CancellationToken cancel) const
{
    const auto path = taskPath(projectId, taskId, u"reopen");
    if (!path)
        return refusedDashboardIdentifier<WorkTaskActionResult>();
    const QJsonObject body{{QStringLiteral("requestId"), requestId}};
    return dashboardExchange<WorkTaskActionResult>(host_, token_, transport_, *path, "POST", compactDashboardBody(body), std::move(cancel));
}

DashboardResult<RedispatchResult> DashboardAPI::redispatch(QString taskId, QString requestId,
                                                           CancellationToken cancel) const
{
    const auto task = RavlinEndpoints::segment(taskId);
    if (!task)
        return refusedDashboardIdentifier<RedispatchResult>();
    // The request identifier makes a repeat after a lost answer one dispatch, not two.
    const QJsonObject body{{QStringLiteral("requestId"), requestId}};
    return dashboardExchange<RedispatchResult>(host_, token_, transport_, QStringLiteral("work/tasks/") + *task +
                                                                     QStringLiteral("/redispatch"),
                                      "POST", compactDashboardBody(body), std::move(cancel));
}

} // namespace pelorin
