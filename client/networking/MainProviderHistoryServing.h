#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/GatewayFailure.h"
#include "client/models/LeadHistory.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pelorin {

// Where the conversation store reads pages of a main agent's conversation that the gateway keeps
// for its provider (GET lead/provider-history): the provider's name, the conversation's account and
// thread, and, when paging back, an earlier page's `olderCursor`. The client keeps the limit within
// 1 to 100; a provider name that is not a plain identifier, or an empty account or thread, is
// refused before anything is sent.
class MainProviderHistoryServing {
public:
    virtual ~MainProviderHistoryServing() = default;

    virtual QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>>
    providerHistory(QString provider, QString account, QString conversation, qint64 limit,
                    std::optional<QString> before, CancellationToken cancel) = 0;
};

} // namespace pelorin
