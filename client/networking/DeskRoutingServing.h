#pragma once

#include "base/Expected.h"
#include "client/models/RoutingDecisions.h"
#include "client/models/RoutingOverview.h"
#include "client/models/RoutingPreview.h"
#include "client/models/RoutingPreviewRequest.h"
#include "client/models/RoutingSaveRequest.h"
#include "client/networking/RoutingAPIError.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace pelorin {

template <class T>
using RoutingResult = QCoro::Task<Expected<T, RoutingFailure>>;

// What a routing store reads and saves one computer's routing through; narrow, so that a test can
// stand in for the computer. Calls may run side by side; nothing is cached or retried.
class DeskRoutingServing {
public:
    virtual ~DeskRoutingServing() = default;

    virtual RoutingResult<RoutingOverview> overview() = 0;
    virtual RoutingResult<RoutingOverview> save(RoutingSaveRequest request) = 0;
    virtual RoutingResult<RoutingOverview> reset() = 0;
    virtual RoutingResult<RoutingPreview> preview(RoutingPreviewRequest request) = 0;
    // `limit` is clamped to 1...500.
    virtual RoutingResult<std::vector<RoutingDecisionRow>> decisions(int limit) = 0;
};

} // namespace pelorin
