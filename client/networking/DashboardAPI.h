#pragma once

#include "client/models/Host.h"
#include "client/networking/DashboardServing.h"
#include "client/networking/GatewayDataTransport.h"
#include "client/networking/GatewayRequest.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace pelorin {

// The dashboard's client of one computer's gateway: the reads of a dashboard reading and of the
// work board, and the owner's task changes. A plain value made for one reading or one change; it
// keeps nothing, caches nothing and never repeats a request.
//
// Every reply must be a 200 from exactly the address asked, within 1 MiB, and decode as its record.
// A 404 is `notFound`; a 4xx to a change is `DashboardActionRefused`; any other answer is
// `unavailable`. Transport failures come back as they came.
class DashboardAPI : public DashboardServing, public ActiveWorkServing {
public:
    static constexpr qint64 maximumReplyBytes = 1024 * 1024;
    static constexpr qint64 maximumRefusalBytes = 64 * 1024;
    static constexpr std::chrono::seconds requestTimeout{60};

    // The transport comes from the hub (MacGatewayTransportHub::dataTransport) for `host`.
    DashboardAPI(Host host, QString token, GatewayDataTransport transport);

    const Host& host() const { return host_; }

    DashboardResult<DeviceAccessReceipt> access(CancellationToken cancel = {}) const override;
    DashboardResult<DashboardOverview> overview(CancellationToken cancel = {}) const override;
    DashboardResult<DashboardCapacityResponse> capacity(CancellationToken cancel = {}) const override;
    DashboardResult<ProviderCatalogResponse> providers(CancellationToken cancel = {}) const override;
    DashboardResult<CodexAccountsResponse> codex(CancellationToken cancel = {}) const override;
    DashboardResult<ManagedLaunchOptions> zorevu(CancellationToken cancel = {}) const override;

    DashboardResult<WorkBoard> board(CancellationToken cancel = {}) const override;
    DashboardResult<WorkUnfinished> unfinished(CancellationToken cancel = {}) const override;
    DashboardResult<WorkTaskActionResult> done(QString projectId, QString taskId, std::vector<QString> evidence,
                                               QString requestId, CancellationToken cancel = {}) const override;
    DashboardResult<WorkTaskActionResult> drop(QString projectId, QString taskId, QString reason, QString requestId,
                                               CancellationToken cancel = {}) const override;
    DashboardResult<WorkTaskActionResult> reopen(QString projectId, QString taskId, QString requestId,
                                                 CancellationToken cancel = {}) const override;
    DashboardResult<RedispatchResult> redispatch(QString taskId, QString requestId,
                                                 CancellationToken cancel = {}) const override;

    // The request of one call, or `unavailable` when none may be sent: the sample computer, an
    // empty token or one that would break its header, or an address that is refused or does not
    // parse. `path` is relative to "/v1/".
    static Expected<GatewayRequest, DashboardReadError> compose(const Host& host, const QString& token,
                                                                const QString& path, const QByteArray& method,
                                                                const std::optional<QByteArray>& body);

    // "work/tasks/<project>/<task>/<action>", each id as one path segment; none when either id
    // cannot be one.
    static std::optional<QString> taskPath(QStringView projectId, QStringView taskId, QStringView action);

private:
    Host host_;
    QString token_;
    GatewayDataTransport transport_;
};

} // namespace pelorin
