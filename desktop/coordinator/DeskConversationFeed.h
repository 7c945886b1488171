#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskStore.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pelorin {

// The lead conversation as a full read drives it: bind to the current target, then read the
// newest history page.
class DeskConversationFeed : public DeskStore {
    Q_OBJECT

public:
    using DeskStore::DeskStore;

    virtual void synchronize() = 0;
    virtual QCoro::Task<> refreshLatest(bool force, CancellationToken token) = 0;
    // The computer the conversation is bound to, once its target is resolved.
    virtual std::optional<Host> resolvedHost() const { return std::nullopt; }
};

} // namespace pelorin
