/*
 * Declares how owner requests are submitted, checked and paged over one gateway client, which is
 * the only state the calls share.
 */
#pragma once

#include "client/networking/MainOwnerRequestSubmitting.h"
#include "client/networking/RavlinAPI.h"

namespace pelorin {

// One computer's gateway client as the conversation store sends and checks owner requests.
class RavlinOwnerRequests final : public MainOwnerRequestSubmitting {
public:
    explicit RavlinOwnerRequests(RavlinAPI api);

    // Fails with its own error type, unlike the reads below, so a caller handles
    // OwnerSubmitFailure here and GatewayFailure there.
    QCoro::Task<Expected<OwnerRequestReceipt, OwnerSubmitFailure<OwnerOutboxError>>>
    submitOwnerRequest(OwnerSubmitRequest request, CancellationToken cancel) override;
    QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> ownerRequestReceipt(QString id,
                                                                                 CancellationToken cancel) override;
    QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> reconcileOwnerDecision(
        QString id, CancellationToken cancel) override;
    // Both numbers reach the client as given, so their range is the caller's concern.
    QCoro::Task<Expected<OwnerRequestQueuePage, GatewayFailure>> ownerRequestPage(qint64 afterSeq, qint64 limit,
                                                                                CancellationToken cancel) override;

private:
    // Held by value and moved in by the constructor.
    RavlinAPI api_;
};

} // namespace pelorin
