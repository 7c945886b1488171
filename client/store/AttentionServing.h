#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/Attention.h"
#include "client/models/AttentionAnswer.h"
#include "client/models/RuntimeOperation.h"
#include "client/networking/RavlinAPIError.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pelorin {

// What the decision inbox uses of one computer's attention feed: a page, one item's detail at
// one revision, and the one answer post.
class AttentionServing {
public:
    virtual ~AttentionServing() = default;

    virtual QCoro::Task<Expected<AttentionFeed, RavlinAPIError>> attention(std::optional<QString> cursor,
                                                                           CancellationToken cancel = {}) const = 0;
    virtual QCoro::Task<Expected<AttentionDetail, RavlinAPIError>> attentionDetail(
        QString id, QString revision, CancellationToken cancel = {}) const = 0;
    virtual QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> answerAttention(
        QString id, AttentionAnswer answer, CancellationToken cancel = {}) const = 0;
};

} // namespace pelorin
