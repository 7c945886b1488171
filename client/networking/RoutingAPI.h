#pragma once

#include "client/networking/DeskRoutingServing.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/RavlinAPI.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace pelorin {

// The routing client of one paired computer, through the request core and the computer's
// transport from the hub. Every request has a 60 s limit and a 1 MiB reply cap (over it, whatever
// the status: `malformed`) and carries the computer's bearer token. The entity tag and revision of
// a save travel only in its body. Transport errors come back unchanged; everything else is one
// RoutingAPIError.
//
// A plain value with no mutable state; calls may run side by side.
class RoutingAPI : public DeskRoutingServing {
public:
    static constexpr qint64 maximumReplyBytes = 1024 * 1024;
    static constexpr std::chrono::seconds timeLimit{60};
    static constexpr int smallestLimit = 1;
    static constexpr int largestLimit = 500;

    // `core` carries the computer and its transport from the hub.
    RoutingAPI(RavlinAPI core, QString token);

    const Host& host() const { return core_.host(); }
    const QString& token() const { return token_; }

    RoutingResult<RoutingOverview> overview() override;
    RoutingResult<RoutingOverview> save(RoutingSaveRequest request) override;
    RoutingResult<RoutingOverview> reset() override;
    RoutingResult<RoutingPreview> preview(RoutingPreviewRequest request) override;
    RoutingResult<std::vector<RoutingDecisionRow>> decisions(int limit) override;

    // "routing/decisions?limit=<n>" with the limit clamped to 1...500.
    static QString decisionsPath(int limit);

    // The request sent for `path` under "/v1/", or `unavailable` when none may be sent: the sample
    // computer, a token that is empty or would break its header, an unusable address.
    static Expected<GatewayRequest, RoutingAPIError> compose(const Host& host, const QString& token,
                                                             const QString& path, const QByteArray& method,
                                                             const std::optional<QByteArray>& body);

    // What a non-success reply means, from its status and body.
    static RoutingAPIError refusal(int status, const QByteArray& body);

private:
    RavlinAPI core_;
    QString token_;
};

} // namespace pelorin
