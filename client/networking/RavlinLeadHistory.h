#pragma once

#include "client/networking/LeadHistoryServing.h"
#include "client/networking/MainProviderHistoryServing.h"
#include "client/networking/RavlinAPI.h"

namespace pelorin {

// One computer's gateway client as the conversation store reads the lead's history, and a main
// provider's; a failure keeps the computer's answer, so its refusal code can be read
// (LeadHistoryFailure).
class RavlinLeadHistory final : public LeadHistoryServing, public MainProviderHistoryServing {
public:
    explicit RavlinLeadHistory(RavlinAPI api);

    QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>> leadHistory(qint64 limit, std::optional<QString> before,
                                                                           CancellationToken cancel) override;
    QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>>
    providerHistory(QString provider, QString account, QString conversation, qint64 limit,
                    std::optional<QString> before, CancellationToken cancel) override;

private:
    RavlinAPI api_;
};

} // namespace pelorin
