#pragma once

#include "client/core/async/Clock.h"
#include "client/networking/AgentsServing.h"
#include "client/networking/InventoryServing.h"
#include "client/networking/RavlinAPI.h"

namespace pelorin {

// One computer's gateway client as the feed store reads it: its inventory, health and agent rows,
// each failure turned into the owner's sentence of the gateway client. The wall clock dates the
// sample computer's canned rows and must outlive the client.
class RavlinFeedsClient final : public InventoryServing, public AgentsServing {
public:
    RavlinFeedsClient(RavlinAPI api, WallClock& wall);

    QCoro::Task<Expected<InventorySnapshot, GatewayFailure>> sessionInventory(CancellationToken cancel) override;
    QCoro::Task<Expected<GatewayHealth, GatewayFailure>> gatewayHealth(CancellationToken cancel) override;
    QCoro::Task<Expected<std::vector<AgentRow>, GatewayFailure>> agents(CancellationToken cancel) override;

private:
    RavlinAPI api_;
    WallClock& wall_;
};

} // namespace pelorin
