#pragma once

#include "client/store/AttentionServing.h"

namespace pelorin::test {

// One computer's questions as one page, set by the test, or its read failing with `failure`; counts
// its reads. Details and answers are refused as a computer without them would.
class OneAttentionPage final : public AttentionServing {
public:
    QCoro::Task<Expected<AttentionFeed, RavlinAPIError>> attention(std::optional<QString>,
                                                                   CancellationToken) const override
    {
        ++reads;
        if (failure)
            co_return Unexpected{*failure};
        co_return Expected<AttentionFeed, RavlinAPIError>(page);
    }
    QCoro::Task<Expected<AttentionDetail, RavlinAPIError>> attentionDetail(QString, QString,
                                                                           CancellationToken) const override
    {
        co_return Unexpected{RavlinAPIError::http(404, QString())};
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> answerAttention(QString, AttentionAnswer,
                                                                          CancellationToken) const override
    {
        co_return Unexpected{RavlinAPIError::http(404, QString())};
    }

    AttentionFeed page;
    std::optional<RavlinAPIError> failure;
    mutable int reads = 0;
};

} // namespace pelorin::test
