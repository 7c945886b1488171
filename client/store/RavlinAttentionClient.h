#pragma once

#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinAPI.h"
#include "client/store/AttentionServing.h"
#include "client/store/DecisionAdviceServing.h"
#include "platform/secrets/SecretStore.h"

#include <functional>
#include <memory>

namespace pelorin {

// One computer's attention feed and recommendation service over the gateway client. An item id
// that cannot be one path segment is refused by the client before anything is sent.
class RavlinAttentionClient final : public AttentionServing, public DecisionAdviceServing {
public:
    explicit RavlinAttentionClient(RavlinAPI api);

    // A client per computer over the transport the hub gives it, with its token from `secrets`.
    // The hub must outlive every client made.
    static std::function<std::shared_ptr<RavlinAttentionClient>(const Host&)> factory(
        MacGatewayTransportHub& hub, std::shared_ptr<SecretStore> secrets);

    QCoro::Task<Expected<AttentionFeed, RavlinAPIError>> attention(std::optional<QString> cursor,
                                                                   CancellationToken cancel = {}) const override;
    QCoro::Task<Expected<AttentionDetail, RavlinAPIError>> attentionDetail(QString id, QString revision,
                                                                           CancellationToken cancel = {}) const override;
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> answerAttention(QString id, AttentionAnswer answer,
                                                                          CancellationToken cancel = {}) const override;
    QCoro::Task<Expected<DecisionAdviceReceipt, RavlinAPIError>> requestDecisionAdvice(
        QString itemID, DecisionAdviceRequest request, CancellationToken cancel = {}) const override;
    QCoro::Task<Expected<DecisionAdviceReceipt, RavlinAPIError>> decisionAdvice(
        QString itemID, QString requestID, CancellationToken cancel = {}) const override;

private:
    RavlinAPI api_;
};

} // namespace pelorin
