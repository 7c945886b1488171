#pragma once

#include "base/Expected.h"
#include "client/models/CloudRuns.h"
#include "client/models/GatewayFailure.h"

#include <QCoro/QCoroTask>

namespace pelorin {

// Where a cloud-runs store reads one computer's cloud runs: GET driver/cloud-runs, with the
// computer's token. The gateway client implements it.
class CloudRunsServing {
public:
    virtual ~CloudRunsServing() = default;

    virtual QCoro::Task<Expected<CloudRunsReport, GatewayFailure>> cloudRuns() = 0;
};

} // namespace pelorin
