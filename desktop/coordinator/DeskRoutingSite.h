#pragma once

#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/coordinator/DeskRoutingProbe.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUuid>

#include <map>
#include <vector>

namespace pelorin {

class HostStore;
class RoutingStore;

// The desk as Settings › Routing reads it: the chosen computer among the paired ones, the routing
// stores made for them, and the one way on, to the automation pane. The coordinator answers it.
class DeskRoutingSite : public virtual DeskViewSite {
public:
    virtual bool fixture() const = 0;
    virtual ContinuousClock& continuous() const = 0;
    // The saved computers, their selection and connection revision; its changed() too is followed.
    virtual HostStore& hosts() const = 0;
    virtual std::vector<Host> pairedHosts() const = 0;
    // The computer's routing store, made on first ask; none where no store can be made.
    virtual QCoro::Task<QPointer<DeskRoutingProbe>> routingStore(Host host) = 0;
    virtual const std::map<QUuid, DeskRoutingHandout>& routing() const = 0;
    virtual RoutingStore* routingWork(const QUuid& hostID) const = 0;
    virtual DeskPlace place() const = 0;
    virtual void go(const DeskLocation& location) = 0;

protected:
    ~DeskRoutingSite() = default;
};

} // namespace pelorin
