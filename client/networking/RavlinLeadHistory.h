#pragma once

#include "client/networking/LeadHistoryServing.h"
#include "client/networking/MainApprovalInputServing.h"
#include "client/networking/MainProviderHistoryServing.h"
#include "client/networking/RavlinAPI.h"

namespace pelorin {

// One computer's gateway client as the conversation store reads the lead's history, a main
// provider's and the whole input of a main agent's approval; a failure keeps the computer's answer, so its refusal code can be read
// (LeadHistoryFailure).
class RavlinLeadHistory final : public LeadHistoryServing,
                                public MainProviderHistoryServing,
                                public MainApprovalInputServing {
public:
    explicit RavlinLeadHistory(RavlinAPI api);

    QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>> leadHistory(qint64 limit, std::optional<QString> before,
                                                                           CancellationToken cancel) override;
    QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>>
    providerHistory(QString provider, QString account, QString conversation, qint64 limit,
                    std::optional<QString> before, CancellationToken cancel) override;
    QCoro::Task<Expected<MainApprovalInput, GatewayFailure>>
    readApprovalInput(RuntimeIdentity target, QString turnID, QString approvalID, std::optional<QString> agentID,
                      CancellationToken cancel) override;

private:
    RavlinAPI api_;
};

} // namespace pelorin
