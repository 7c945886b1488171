/*
 * Reads history pages and one approval's input through the gateway client, naming the response
 * type for each call. The methods keep no state between calls: they hand their arguments on and
 * pass the resulting task through one helper that swaps the error type.
 */
#include "client/networking/RavlinLeadHistory.h"

namespace pelorin {

namespace {

// Awaits the call, then either converts its error or moves the value out. The task is a by-value
// parameter, so the coroutine owns it while suspended.
template <class T>
QCoro::Task<Expected<T, GatewayFailure>> historyRead(QCoro::Task<Expected<T, RavlinAPIError>> read)
{
    auto reply = co_await std::move(read);
    if (!reply)
        co_return Unexpected{reply.error().toGatewayFailure()};
    co_return std::move(reply).value();
}

} // namespace

RavlinLeadHistory::RavlinLeadHistory(RavlinAPI api) : api_(std::move(api)) {}

QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>> RavlinLeadHistory::leadHistory(qint64 limit,
                                                                                         std::optional<QString> before,
                                                                                         CancellationToken cancel)
{
    // An empty before stays empty on its way to the client; no position is remembered here, so a
    // caller that pages must pass a new one each time.
    return historyRead(api_.leadHistory<LeadHistoryResponse>(limit, std::move(before), std::move(cancel)));
}

QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>>
RavlinLeadHistory::providerHistory(QString provider, QString account, QString conversation, qint64 limit,
                                   std::optional<QString> before, CancellationToken cancel)
{
    return historyRead(api_.providerHistory<LeadHistoryResponse>(std::move(provider), std::move(account),
                                                                 std::move(conversation), limit, std::move(before),
                                                                 std::move(cancel)));
}

QCoro::Task<Expected<MainApprovalInput, GatewayFailure>>
RavlinLeadHistory::readApprovalInput(RuntimeIdentity target, QString turnID, QString approvalID,
                                     std::optional<QString> agentID, CancellationToken cancel)
{
    // An empty agentID is handed on as empty, not replaced by a default.
    return historyRead(api_.approvalInput<MainApprovalInput>(std::move(target), std::move(turnID),
                                                             std::move(approvalID), std::move(agentID),
                                                             std::move(cancel)));
}

} // namespace pelorin
