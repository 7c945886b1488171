#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskStore.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace pelorin {

// The runtime store as the refresh loop drives it: runtime sessions and events of the given
// computers. Failures stay inside the store, which shows them itself.
class DeskRuntimeFeed : public DeskStore {
    Q_OBJECT

public:
    using DeskStore::DeskStore;

    virtual QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken token) = 0;
};

} // namespace pelorin
