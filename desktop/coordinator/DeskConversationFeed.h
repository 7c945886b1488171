#pragma once

#include "client/core/async/Cancellation.h"
#include "desktop/coordinator/DeskStore.h"

#include <QCoro/QCoroTask>

namespace pelorin {

// The lead conversation as a full read drives it: bind to the current target, then read the
// newest history page.
class DeskConversationFeed : public DeskStore {
    Q_OBJECT

public:
    using DeskStore::DeskStore;

    virtual void synchronize() = 0;
    virtual QCoro::Task<> refreshLatest(bool force, CancellationToken token) = 0;
};

} // namespace pelorin
