#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/GatewayFailure.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/ManagedRuntimeRecords.h"
#include "client/models/RuntimeIdentity.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pelorin {

// The three reads of one computer's managed runtime. A failure's `description` is the owner's
// sentence for it.
class ManagedRuntimeServing {
public:
    template <class T>
    using Reply = QCoro::Task<Expected<T, GatewayFailure>>;

    virtual ~ManagedRuntimeServing() = default;

    // GET runtime/managed/options.
    virtual Reply<ManagedLaunchOptions> managedOptions(CancellationToken cancel = {}) = 0;
    // GET runtime/managed/history?nativeId&generation&limit=100[&before_seq]: the newest page
    // without `before`, else the page of messages before it.
    virtual Reply<ManagedHistoryPage> managedHistory(RuntimeIdentity target, std::optional<qint64> before,
                                                     CancellationToken cancel = {}) = 0;
    // GET runtime/managed/approvals/<aid>?nativeId&generation.
    virtual Reply<ManagedApprovalDetails> managedApproval(RuntimeIdentity target, QString id,
                                                          CancellationToken cancel = {}) = 0;
};

} // namespace pelorin
