#include "client/store/RavlinAttentionClient.h"

namespace pelorin {

RavlinAttentionClient::RavlinAttentionClient(RavlinAPI api) : api_(std::move(api)) {}

std::function<std::shared_ptr<RavlinAttentionClient>(const Host&)> RavlinAttentionClient::factory(
    MacGatewayTransportHub& hub, std::shared_ptr<SecretStore> secrets)
{
    Q_ASSERT(secrets);
    return [&hub, secrets = std::move(secrets)](const Host& host) {
        return std::make_shared<RavlinAttentionClient>(RavlinAPI(host, secrets, hub.dataTransport(host)));
    };
}

QCoro::Task<Expected<AttentionFeed, RavlinAPIError>> RavlinAttentionClient::attention(std::optional<QString> cursor,
                                                                                      CancellationToken cancel) const
{
    return api_.attention(std::move(cursor), std::move(cancel));
}

QCoro::Task<Expected<AttentionDetail, RavlinAPIError>> RavlinAttentionClient::attentionDetail(
    QString id, QString revision, CancellationToken cancel) const
{
    return api_.attentionDetail(std::move(id), std::move(revision), std::move(cancel));
}

QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> RavlinAttentionClient::answerAttention(
    QString id, AttentionAnswer answer, CancellationToken cancel) const
{
    return api_.answerAttention(std::move(id), std::move(answer), std::move(cancel));
}

QCoro::Task<Expected<DecisionAdviceReceipt, RavlinAPIError>> RavlinAttentionClient::requestDecisionAdvice(
    QString itemID, DecisionAdviceRequest request, CancellationToken cancel) const
{
    return api_.requestDecisionAdvice<DecisionAdviceReceipt>(std::move(itemID), std::move(request), std::move(cancel));
}

QCoro::Task<Expected<DecisionAdviceReceipt, RavlinAPIError>> RavlinAttentionClient::decisionAdvice(
    QString itemID, QString requestID, CancellationToken cancel) const
{
    return api_.decisionAdvice<DecisionAdviceReceipt>(std::move(itemID), std::move(requestID), std::move(cancel));
}

} // namespace pelorin
