#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/GatewayFailure.h"
#include "client/models/LeadHistory.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pelorin {

// Where the conversation store reads pages of the lead agent's conversation (GET lead/history):
// the newest page, or the page before an earlier page's `olderCursor`. The client keeps the limit
// within 1 to 100.
class LeadHistoryServing {
public:
    virtual ~LeadHistoryServing() = default;

    virtual QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>> leadHistory(qint64 limit,
                                                                                   std::optional<QString> before,
                                                                                   CancellationToken cancel) = 0;
};

} // namespace pelorin
