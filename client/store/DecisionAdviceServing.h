#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/SavedDecisionAdvice.h"
#include "client/networking/RavlinAPIError.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace pelorin {

// What the advice store uses of one computer's recommendation service: one post per request id,
// and the read-back of a request by its id.
class DecisionAdviceServing {
public:
    virtual ~DecisionAdviceServing() = default;

    virtual QCoro::Task<Expected<DecisionAdviceReceipt, RavlinAPIError>> requestDecisionAdvice(
        QString itemID, DecisionAdviceRequest request, CancellationToken cancel = {}) const = 0;
    virtual QCoro::Task<Expected<DecisionAdviceReceipt, RavlinAPIError>> decisionAdvice(
        QString itemID, QString requestID, CancellationToken cancel = {}) const = 0;
};

} // namespace pelorin
