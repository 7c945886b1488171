#include "client/core/async/TaskScope.h"

#include <QtGlobal>

#include <exception>

namespace pelorin::detail {

QCoro::Task<> runDetached(QCoro::Task<> task)
{
    // Errors travel as values; an exception here is a fault in the coroutine, so say so loudly
    // but keep the desk running.
    try {
        co_await task;
    } catch (const std::exception& e) {
        qCritical("A background task ended with an exception: %s", e.what());
    } catch (...) {
        qCritical("A background task ended with an exception of unknown type");
    }
}

} // namespace pelorin::detail
