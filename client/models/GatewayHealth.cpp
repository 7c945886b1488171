/*
 * Builds a fixed healthz answer in memory for the sample computer; switches not set here, such as
 * `sessionStart` and `push`, stay false, and `version` and `platform` stay empty.
 */
#include "client/models/GatewayHealth.h"

namespace pelorin {

GatewayHealth GatewayHealth::sample(const QString& hostName)
{
    GatewayFeatures features;
    features.profile = GatewayProfile::studio;
    features.tower = true;
    features.ravlinRegistry = true;
    features.ccs = true;
    features.sol = true;
    features.browserRelay = true;
    features.managedSessions = true;
    features.hands = true;

    GatewayHealth health;
    health.ok = true;
    health.host = hostName;
    health.profile = GatewayProfile::studio;
    health.features = features;
    return health;
}

} // namespace pelorin
