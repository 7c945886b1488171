#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/GatewayFailure.h"
#include "client/models/GatewayHealth.h"
#include "client/models/InventorySnapshot.h"

#include <QCoro/QCoroTask>

namespace pelorin {

// Where the feed store reads one computer's session inventory (GET sessions/inventory) and its
// gateway health (GET healthz). The sample computer answers both with canned values.
class InventoryServing {
public:
    virtual ~InventoryServing() = default;

    virtual QCoro::Task<Expected<InventorySnapshot, GatewayFailure>> sessionInventory(CancellationToken cancel) = 0;
    virtual QCoro::Task<Expected<GatewayHealth, GatewayFailure>> gatewayHealth(CancellationToken cancel) = 0;
};

} // namespace pelorin
