/*
 * Sends owner requests and reads their receipts and queue pages through the gateway client. The
 * reads go through a helper that converts their error, while submitting returns the client's task
 * untouched.
 */
#include "client/networking/RavlinOwnerRequests.h"

namespace pelorin {

namespace {

template <class T>
QCoro::Task<Expected<T, GatewayFailure>> ownerRequestRead(QCoro::Task<Expected<T, RavlinAPIError>> read)
{
    auto answer = co_await std::move(read);
    if (!answer)
        co_return Unexpected{answer.error().toGatewayFailure()};
    co_return std::move(answer).value();
}

} // namespace

RavlinOwnerRequests::RavlinOwnerRequests(RavlinAPI api) : api_(std::move(api)) {}

QCoro::Task<Expected<OwnerRequestReceipt, OwnerSubmitFailure<OwnerOutboxError>>>
RavlinOwnerRequests::submitOwnerRequest(OwnerSubmitRequest request, CancellationToken cancel)
{
    // No conversion here: the client's task already fails with OwnerSubmitFailure, and flattening
    // it to GatewayFailure would lose the submit-specific error.
    return api_.submitOwnerRequest<OwnerRequestResponse>(std::move(request), std::move(cancel));
}

QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> RavlinOwnerRequests::ownerRequestReceipt(
    QString id, CancellationToken cancel)
{
    return ownerRequestRead(api_.ownerRequestReceipt<OwnerRequestReceipt>(std::move(id), std::move(cancel)));
}

QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> RavlinOwnerRequests::reconcileOwnerDecision(
    QString id, CancellationToken cancel)
{
    // The template argument is the response type, as for submitting, yet the task gives a bare
    // receipt.
    return ownerRequestRead(api_.reconcileOwnerDecision<OwnerRequestResponse>(std::move(id), std::move(cancel)));
}

QCoro::Task<Expected<OwnerRequestQueuePage, GatewayFailure>> RavlinOwnerRequests::ownerRequestPage(
    qint64 afterSeq, qint64 limit, CancellationToken cancel)
{
    // Both numbers go on unchanged; the next afterSeq is for the caller to work out.
    return ownerRequestRead(api_.ownerRequestPage<OwnerRequestQueuePage>(afterSeq, limit, std::move(cancel)));
}

} // namespace pelorin
