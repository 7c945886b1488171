#pragma once

#include "client/core/async/Cancellation.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pelorin {

// A stream of values read by one reader at a time, one value per call. Cancelling the reader's
// token while it reads ends the stream for good: the producer behind it learns that nobody reads
// any more.
template <class T>
class EventStream {
public:
    virtual ~EventStream() = default;

    // The next value, or none once the stream has ended.
    virtual QCoro::Task<std::optional<T>> next(CancellationToken reader = {}) = 0;
};

} // namespace pelorin
