#pragma once

#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>

namespace pelorin {

// The body of a routing save: the entity tag and revision that were read, only the changed values
// of the policy, and the lane switches that changed. An absent lane map leaves its key out.
struct RoutingSaveRequest {
    QString etag;
    double revision = 0;
    QJsonObject patch;
    std::optional<std::map<QString, bool>> laneEnabled;

    bool operator==(const RoutingSaveRequest&) const = default;
};

} // namespace pelorin
