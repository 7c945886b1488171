/*
 * Gives the runtime store its view of one computer's service as coroutines: four reads and one
 * submission. A failure comes back as a RavlinAPIError inside the Expected, so callers branch on
 * the result.
 */
#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/RuntimeEvents.h"
#include "client/models/RuntimeOperation.h"
#include "client/models/RuntimeSession.h"
#include "client/models/RuntimeStatus.h"
#include "client/networking/RavlinAPIError.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pelorin {

// What the runtime store uses of one computer's runtime service.
class RuntimeServing {
public:
    virtual ~RuntimeServing() = default;

    virtual QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken cancel = {}) const = 0;
    virtual QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(
        std::optional<QString> after, CancellationToken cancel = {}) const = 0;
    virtual QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64 after,
                                                                                  CancellationToken cancel = {}) const = 0;
    virtual QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString id,
                                                                                 CancellationToken cancel = {}) const = 0;
    // RuntimeStore calls this once for a recorded operation and then learns its outcome through
    // runtimeReceipt() under the same id, so an error here does not prove that the computer did
    // nothing.
    virtual QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation operation,
                                                                                CancellationToken cancel = {}) const = 0;
};

} // namespace pelorin
