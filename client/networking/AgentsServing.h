#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/AgentRow.h"
#include "client/models/GatewayFailure.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace pelorin {

// Where the feed store reads one computer's agent rows (GET agents, the list under "agents").
// The sample computer answers its canned rows.
class AgentsServing {
public:
    virtual ~AgentsServing() = default;

    virtual QCoro::Task<Expected<std::vector<AgentRow>, GatewayFailure>> agents(CancellationToken cancel) = 0;
};

} // namespace pelorin
