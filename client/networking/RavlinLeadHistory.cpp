#include "client/networking/RavlinLeadHistory.h"

namespace pelorin {

namespace {

QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>> historyRead(
    QCoro::Task<Expected<LeadHistoryResponse, RavlinAPIError>> read)
{
    auto page = co_await std::move(read);
    if (!page)
        co_return Unexpected{page.error().toGatewayFailure()};
    co_return std::move(page).value();
}

} // namespace

RavlinLeadHistory::RavlinLeadHistory(RavlinAPI api) : api_(std::move(api)) {}

QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>> RavlinLeadHistory::leadHistory(qint64 limit,
                                                                                         std::optional<QString> before,
                                                                                         CancellationToken cancel)
{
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

} // namespace pelorin
