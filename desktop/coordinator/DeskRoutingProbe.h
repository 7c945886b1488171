#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "client/networking/DeskRoutingServing.h"
#include "desktop/coordinator/DeskHandout.h"
#include "desktop/coordinator/DeskStore.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace pelorin {

// One computer's routing store as the coordinator sees it: whether the computer offers routing.
class DeskRoutingProbe : public DeskStore {
    Q_OBJECT

public:
    enum class Support { unknown, available, unsupported };

    using DeskStore::DeskStore;

    // The computer record the store was made for.
    virtual const Host& host() const = 0;
    virtual Support support() const = 0;
    // Called each time support() changes.
    virtual void setSupportChanged(std::function<void()> callback) = 0;
    virtual QCoro::Task<> probeIfDue(CancellationToken token) = 0;
};

class RoutingStore;

// A computer's routing store as the coordinator keeps it, and by its own type for the routing page.
using DeskRoutingHandout = DeskHandout<DeskRoutingProbe, RoutingStore>;

} // namespace pelorin
