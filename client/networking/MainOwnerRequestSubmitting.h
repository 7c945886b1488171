#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/GatewayFailure.h"
#include "client/models/OwnerRequest.h"
#include "client/networking/RavlinAPIEndpointRecords.h"

#include <QCoro/QCoroTask>

namespace pelorin {

// One computer's owner requests (chat/requests) as the conversation store sends and checks them.
// A submit fails as the owner outbox reads a dispatch: the client's error or the refusal of the
// request or its receipt, marked `accepted` once the computer holds the request. The reads keep
// the computer's answer (status and body) when it refused.
class MainOwnerRequestSubmitting {
public:
    virtual ~MainOwnerRequestSubmitting() = default;

    virtual QCoro::Task<Expected<OwnerRequestReceipt, OwnerSubmitFailure<OwnerOutboxError>>>
    submitOwnerRequest(OwnerSubmitRequest request, CancellationToken cancel) = 0;
    virtual QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> ownerRequestReceipt(QString id,
                                                                                         CancellationToken cancel) = 0;
    // Asks the computer to settle the classification of a request it holds; creates nothing.
    virtual QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> reconcileOwnerDecision(
        QString id, CancellationToken cancel) = 0;
    virtual QCoro::Task<Expected<OwnerRequestQueuePage, GatewayFailure>> ownerRequestPage(qint64 afterSeq,
                                                                                        qint64 limit,
                                                                                        CancellationToken cancel) = 0;
};

} // namespace pelorin
