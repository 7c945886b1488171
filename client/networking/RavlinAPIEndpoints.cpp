/*
 * Calls the gateway for the operations whose reply types are fixed, and settles many of them on
 * the spot when the client points at the sample computer. A member typically tests for the sample
 * first, then works out its path, then hands over to get(), post(), put() or request(), with
 * picked() or handsReport() taking the wanted part out of the reply where needed. The members are
 * ordinary functions that return a task, not coroutines, so the sample test, the identifier check
 * and the encoding of a body are finished by the time the caller holds that task.
 */
#include "client/networking/RavlinAPIEndpoints.h"

#include "client/models/DemoRavlinData.h"

#include <QDateTime>

namespace pelorin {

namespace {

// Bodies and replies that only the client itself writes or reads.

struct ProjectRegistrationBody {
    QString path;
    // The string is the JSON key and the pointer names the member behind it, so renaming the
    // member leaves the JSON alone, while editing the string changes what is sent.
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

// Envelope of the reply to the driver/config write. setCrossGenerationRecovery() takes `config`
// out, so callers never see the wrapper.
struct DriverConfigResponse {
    DriverConfig config;
    static auto fields() { return std::tuple{field::required("config", &DriverConfigResponse::config)}; }
};

// Folds the two ways a screen check can fail into one variant. The task is taken by value so that
// it lives in this coroutine's frame while it is awaited.
QCoro::Task<Expected<HandsPermissionReport, HandsPermissionsFailure>>
handsReport(QCoro::Task<Expected<HandsPermissionResult, RavlinAPIError>> reply)
{
    const auto answer = co_await std::move(reply);
    if (!answer)
        co_return Unexpected{HandsPermissionsFailure{answer.error()}};
    // The request itself has succeeded here, but the answer may still yield no report. That error
    // fills the other alternative of the variant, so a caller can tell it from a failed request.
    auto report = handsPermissionReport(*answer);
    if (!report)
        co_return Unexpected{HandsPermissionsFailure{report.error()}};
    co_return std::move(report).value();
}

// Wraps a canned value as a successful reply. The value is moved into the frame of settled(), so
// the returned task refers to nothing owned by the caller.
template <class T>
QCoro::Task<Expected<T, RavlinAPIError>> answered(T value)
{
    return endpoint_detail::settled(Expected<T, RavlinAPIError>(std::move(value)));
}

} // namespace

bool RavlinAPI::isSampleComputer() const
{
    return host_.baseURL == Host::demo().baseURL;
}

QCoro::Task<Expected<GatewayHealth, RavlinAPIError>> RavlinAPI::gatewayHealth(CancellationToken cancel) const
{
    // The name comes from this client's own host, not from Host::demo(), because only the base
    // URLs have to match.
    if (isSampleComputer())
        return answered(GatewayHealth::sample(host_.name));
    return get<GatewayHealth>(QStringLiteral("healthz"), {}, true, std::move(cancel));
}

QCoro::Task<Expected<InventorySnapshot, RavlinAPIError>> RavlinAPI::sessionInventory(CancellationToken cancel) const
{
    // The sample sessions carry ages relative to now; they are the only canned values that do.
    if (isSampleComputer())
        return answered(InventorySnapshot{DemoRavlinData::inventorySessions(QDateTime::currentDateTimeUtc()), {}});
    // The last `true` allows redirects but has no effect: request() ignores it, and a 302, being
    // outside 200 to 299, ends as an `http` failure.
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
    // The sample test precedes the identifier check, so on the sample computer even an unusable id
    // is answered with demoReadOnly.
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
    // There is no sample branch here or in the next three reads, so on the sample computer too
    // they go on to the transport.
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
    // picked() passes a failure through unchanged and runs the lambda only on a decoded reply. The
    // lambda owns its argument, so moving the receipt out is fine.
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
    // The project path travels in the body, not in the URL, so it may contain slashes and needs no
    // identifier check.
    return post<ProjectRegistrationResult>(QStringLiteral("projects/register"), ProjectRegistrationBody{path},
                                           std::move(cancel));
}

QCoro::Task<Expected<HandsPermissionReport, HandsPermissionsFailure>> RavlinAPI::handsPermissions(
    bool recheck, CancellationToken cancel) const
{
    // refused() can only carry a RavlinAPIError as its error type, so the refusal is wrapped in
    // the variant by hand.
    if (isSampleComputer())
        return endpoint_detail::settled(Expected<HandsPermissionReport, HandsPermissionsFailure>(
            Unexpected{HandsPermissionsFailure{RavlinAPIError::demoReadOnly()}}));
    // Without `recheck` the map stays empty but is still sent as the body; the key is left out
    // rather than sent as false.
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
    // The outer braces are the struct, the middle ones the map, the inner ones its single entry.
    // With `enabled` true the body is {"settleCrossGenerationRecovery": {"default": true}}. This
    // local may go away while the request is in flight, because put() encodes it to bytes before
    // returning; if withBody() became a coroutine, its reference to the body could dangle.
    const RecoverySettingBody body{{{QStringLiteral("default"), enabled}}};
    return endpoint_detail::picked(put<DriverConfigResponse>(QStringLiteral("driver/config"), body, std::move(cancel)),
                                   [](DriverConfigResponse r) { return std::move(r.config); });
}

QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> RavlinAPI::setKeepAwake(bool enabled,
                                                                                CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<KeepAwakeSetting>(RavlinAPIError::demoReadOnly());
    // Writes to the path keepAwake() reads and decodes the same record, so the caller gets the
    // setting as the computer reports it, not an echo of `enabled`.
    return put<KeepAwakeSetting>(QStringLiteral("host/keep-awake"), KeepAwakeBody{enabled}, std::move(cancel));
}

} // namespace pelorin
