#include "client/networking/RavlinAPI.h"

#include "client/models/DemoRavlinData.h"
#include "client/models/UuidText.h"
#include "client/networking/RawUrl.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace pelorin {

namespace {

// The most of an error body kept in the error; the same bound as the service-answer check, so a
// cut body never passes for the gateway's own answer.
constexpr qsizetype errorBodyLimit = 65536;

QString encodedQuery(const QList<QueryItem>& items)
{
    QStringList parts;
    for (const QueryItem& item : items) {
        QString part = QString::fromLatin1(QUrl::toPercentEncoding(item.name));
        if (item.value)
            part += u'=' + QString::fromLatin1(QUrl::toPercentEncoding(*item.value));
        parts.append(part);
    }
    return parts.join(u'&');
}

// The transport is kept by value in the frame: the client may be gone before the answer comes.
QCoro::Task<Expected<GatewayResponse, RavlinAPIError>> forward(GatewayDataTransport transport, GatewayRequest request,
                                                               CancellationToken cancel)
{
    auto answer = co_await transport(std::move(request), std::move(cancel));
    if (!answer)
        co_return Unexpected{RavlinAPIError::transport(answer.error())};
    if (answer->status < 100 || answer->status > 599)
        co_return Unexpected{RavlinAPIError::transport(UrlError{UrlErrorCode::badServerResponse})};
    co_return std::move(answer).value();
}

// The length of the longest prefix of at most `limit` bytes that ends on a character boundary.
qsizetype utf8Boundary(const QByteArray& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.size();
    qsizetype start = limit;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

// Bodies and replies that only the client itself writes or reads.

struct ProjectRegistrationBody {
    QString path;
    static auto fields() { return std::tuple{field::required("path", &ProjectRegistrationBody::path)}; }
};

struct KeepAwakeBody {
    bool enabled = false;
    static auto fields() { return std::tuple{field::required("enabled", &KeepAwakeBody::enabled)}; }
};

struct RecoverySettingBody {
    std::map<QString, bool> settleCrossGenerationRecovery;
    static auto fields()
    {
        return std::tuple{
            field::required("settleCrossGenerationRecovery", &RecoverySettingBody::settleCrossGenerationRecovery)};
    }
};

struct DriverConfigResponse {
    DriverConfig config;
    static auto fields() { return std::tuple{field::required("config", &DriverConfigResponse::config)}; }
};

QCoro::Task<Expected<HandsPermissionReport, HandsPermissionsFailure>>
handsReport(QCoro::Task<Expected<HandsPermissionResult, RavlinAPIError>> reply)
{
    const auto answer = co_await std::move(reply);
    if (!answer)
        co_return Unexpected{HandsPermissionsFailure{answer.error()}};
    auto report = handsPermissionReport(*answer);
    if (!report)
        co_return Unexpected{HandsPermissionsFailure{report.error()}};
    co_return std::move(report).value();
}

template <class T>
QCoro::Task<Expected<T, RavlinAPIError>> answered(T value)
{
    return endpoint_detail::settled(Expected<T, RavlinAPIError>(std::move(value)));
}

} // namespace

bool RavlinAPI::usableToken(const QString& token)
{
    if (token.isEmpty())
        return false;
    return std::ranges::none_of(token, [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

RavlinAPI::RavlinAPI(Host host, std::shared_ptr<SecretStore> secrets, GatewayDataTransport transport,
                     std::chrono::milliseconds requestTimeout)
    : host_(std::move(host)), secrets_(std::move(secrets)), transport_(std::move(transport)),
      requestTimeout_(requestTimeout)
{
}

Expected<GatewayRequest, RavlinAPIError> RavlinAPI::compose(const QString& path, const QByteArray& method,
                                                            const QList<QueryItem>& query,
                                                            const std::optional<QByteArray>& body,
                                                            const QByteArray& contentType) const
{
    // Only "/" is trimmed: white space stays and makes the URL fail to parse.
    QStringView root = host_.baseURL;
    while (root.startsWith(u'/'))
        root = root.sliced(1);
    while (root.endsWith(u'/'))
        root.chop(1);
    auto components = RawUrl::parse(root.toString() + QStringLiteral("/v1/") + path);
    if (!components)
        return Unexpected{RavlinAPIError::transport(UrlError{UrlErrorCode::badURL})};
    if (!query.isEmpty())
        components->query = encodedQuery(query);

    GatewayRequest request;
    request.url = components->text();
    request.method = method;
    request.timeout = requestTimeout_;
    request.setHeader("Accept", "application/json");
    if (body) {
        request.body = *body;
        request.setHeader("Content-Type", contentType);
    }
    return request;
}

QCoro::Task<Expected<GatewayResponse, RavlinAPIError>>
RavlinAPI::exchange(RavlinAPI api, QString path, QByteArray method, QList<QueryItem> query,
                    std::optional<QByteArray> body, bool authenticated, QByteArray contentType,
                    CancellationToken cancel)
{
    auto request = api.compose(path, method, query, body, contentType);
    if (!request)
        co_return Unexpected{request.error()};
    if (authenticated) {
        const std::optional<QString> token = co_await api.secrets_->get(upperUuidText(api.host_.id));
        // Without a usable token the gateway's refusal tells the owner to pair again.
        if (token && usableToken(*token))
            request->setHeader("Authorization", "Bearer " + token->toUtf8());
    }
    co_return co_await api.send(std::move(request).value(), true, std::move(cancel));
}

QCoro::Task<Expected<GatewayResponse, RavlinAPIError>> RavlinAPI::send(GatewayRequest request, bool allowRedirects,
                                                                       CancellationToken cancel,
                                                                       ReplyLimits limits) const
{
    Q_UNUSED(allowRedirects);
    if (limits.bodyBytes)
        request.maximumBodyBytes = std::min(*limits.bodyBytes, request.maximumBodyBytes.value_or(*limits.bodyBytes));
    if (limits.time)
        request.timeLimit = std::min(*limits.time, request.timeLimit.value_or(*limits.time));
    return forward(transport_, std::move(request), std::move(cancel));
}

RavlinAPIError RavlinAPI::httpError(const GatewayResponse& response)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(response.body);
    if (decoder.hasError())
        return RavlinAPIError::http(response.status, QString());
    if (response.body.size() <= errorBodyLimit)
        return RavlinAPIError::http(response.status, text);
    const QByteArray kept = response.body.first(utf8Boundary(response.body, errorBodyLimit));
    return RavlinAPIError::http(response.status, QString::fromUtf8(kept), true);
}

// ---- the endpoint catalogue ---------------------------------------------------------------------

bool RavlinAPI::isSampleComputer() const
{
    return host_.baseURL == Host::demo().baseURL;
}

QCoro::Task<Expected<GatewayHealth, RavlinAPIError>> RavlinAPI::gatewayHealth(CancellationToken cancel) const
{
    if (isSampleComputer())
        return answered(GatewayHealth::sample(host_.name));
    return get<GatewayHealth>(QStringLiteral("healthz"), {}, true, std::move(cancel));
}

QCoro::Task<Expected<InventorySnapshot, RavlinAPIError>> RavlinAPI::sessionInventory(CancellationToken cancel) const
{
    // The sample sessions carry ages relative to now; they are the only canned values that do.
    if (isSampleComputer())
        return answered(InventorySnapshot{DemoRavlinData::inventorySessions(QDateTime::currentDateTimeUtc()), {}});
    return request<InventorySnapshot>(QStringLiteral("sessions/inventory"), "GET", {}, std::nullopt, true,
                                      "application/json", true, std::move(cancel));
}

QCoro::Task<Expected<DriverStatus, RavlinAPIError>> RavlinAPI::driver(CancellationToken cancel) const
{
    if (isSampleComputer())
        return answered(DemoRavlinData::driverStatus());
    return get<DriverStatus>(QStringLiteral("driver"), {}, true, std::move(cancel));
}

QCoro::Task<Expected<CapacityReport, RavlinAPIError>> RavlinAPI::driverCapacity(CancellationToken cancel) const
{
    if (isSampleComputer())
        return answered(DemoRavlinData::capacityReport());
    return get<CapacityReport>(QStringLiteral("driver/capacity"), {}, true, std::move(cancel));
}

QCoro::Task<Expected<AttentionFeed, RavlinAPIError>> RavlinAPI::attention(std::optional<QString> cursor,
                                                                          CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<AttentionFeed>(RavlinAPIError::demoReadOnly());
    const RavlinEndpoint e = RavlinEndpoints::attention(cursor);
    return get<AttentionFeed>(e.path, e.query, true, std::move(cancel));
}

QCoro::Task<Expected<AttentionDetail, RavlinAPIError>> RavlinAPI::attentionDetail(QString id, QString revision,
                                                                                  CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<AttentionDetail>(RavlinAPIError::demoReadOnly());
    const auto e = RavlinEndpoints::attentionDetail(id, revision);
    if (!e)
        return refused<AttentionDetail>(endpoint_detail::unusableIdentifier());
    return get<AttentionDetail>(e->path, e->query, true, std::move(cancel));
}

QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> RavlinAPI::keepAwake(CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<KeepAwakeSetting>(RavlinAPIError::demoReadOnly());
    return request<KeepAwakeSetting>(QStringLiteral("host/keep-awake"), "GET", {}, std::nullopt, true,
                                     "application/json", true, std::move(cancel));
}

QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> RavlinAPI::runtimeStatus(CancellationToken cancel) const
{
    return request<RuntimeStatus>(QStringLiteral("runtime/status"), "GET", {}, std::nullopt, true,
                                  "application/json", true, std::move(cancel));
}

QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> RavlinAPI::runtimeSessions(std::optional<QString> after,
                                                                                      CancellationToken cancel) const
{
    const RavlinEndpoint e = RavlinEndpoints::runtimeSessions(after);
    return request<RuntimeSessionsPage>(e.path, "GET", e.query, std::nullopt, true, "application/json", true,
                                        std::move(cancel));
}

QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> RavlinAPI::runtimeEvents(qint64 after,
                                                                                 CancellationToken cancel) const
{
    const RavlinEndpoint e = RavlinEndpoints::runtimeEvents(after);
    return get<RuntimeEventPage>(e.path, e.query, true, std::move(cancel));
}

QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> RavlinAPI::runtimeReceipt(QString id,
                                                                                CancellationToken cancel) const
{
    const auto e = RavlinEndpoints::runtimeReceipt(id);
    if (!e)
        return refused<RuntimeReceipt>(endpoint_detail::unusableIdentifier());
    return endpoint_detail::picked(get<RuntimeReceiptResponse>(e->path, e->query, true, std::move(cancel)),
                                   [](RuntimeReceiptResponse r) { return std::move(r.receipt); });
}

QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> RavlinAPI::runtimeSubmit(RuntimeOperation operation,
                                                                               CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<RuntimeReceipt>(RavlinAPIError::demoReadOnly());
    return endpoint_detail::picked(
        post<RuntimeReceiptResponse>(QStringLiteral("runtime/operations"), operation, std::move(cancel)),
        [](RuntimeReceiptResponse r) { return std::move(r.receipt); });
}

QCoro::Task<Expected<ProjectRegistrationResult, RavlinAPIError>> RavlinAPI::registerProject(
    QString path, CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<ProjectRegistrationResult>(RavlinAPIError::demoReadOnly());
    return post<ProjectRegistrationResult>(QStringLiteral("projects/register"), ProjectRegistrationBody{path},
                                           std::move(cancel));
}

QCoro::Task<Expected<HandsPermissionReport, HandsPermissionsFailure>> RavlinAPI::handsPermissions(
    bool recheck, CancellationToken cancel) const
{
    if (isSampleComputer())
        return endpoint_detail::settled(Expected<HandsPermissionReport, HandsPermissionsFailure>(
            Unexpected{HandsPermissionsFailure{RavlinAPIError::demoReadOnly()}}));
    std::map<QString, bool> body;
    if (recheck)
        body.emplace(QStringLiteral("recheck"), true);
    return handsReport(post<HandsPermissionResult>(QStringLiteral("hands/screen/diagnostics"), body, std::move(cancel)));
}

QCoro::Task<Expected<DriverConfig, RavlinAPIError>> RavlinAPI::setCrossGenerationRecovery(
    bool enabled, CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<DriverConfig>(RavlinAPIError::demoReadOnly());
    const RecoverySettingBody body{{{QStringLiteral("default"), enabled}}};
    return endpoint_detail::picked(put<DriverConfigResponse>(QStringLiteral("driver/config"), body, std::move(cancel)),
                                   [](DriverConfigResponse r) { return std::move(r.config); });
}

QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> RavlinAPI::setKeepAwake(bool enabled,
                                                                                CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<KeepAwakeSetting>(RavlinAPIError::demoReadOnly());
    return put<KeepAwakeSetting>(QStringLiteral("host/keep-awake"), KeepAwakeBody{enabled}, std::move(cancel));
}

} // namespace pelorin
