#pragma once

#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskAutomationStore.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <map>
#include <vector>

namespace pelorin {

// The desk as Settings › Automation reads it: each paired computer's driver and cloud runs, and
// the open automation screens, which keep the faster cadence. The coordinator answers it.
class DeskAutomationSite : public virtual DeskViewSite {
public:
    virtual WallClock& wall() const = 0;
    virtual std::vector<Host> pairedHosts() const = 0;
    virtual const std::map<QUuid, DeskDriverHandout>& drivers() const = 0;
    virtual const std::map<QUuid, DeskCloudRunsHandout>& cloudRuns() const = 0;
    virtual QCoro::Task<> driverScreenAppeared(QUuid id) = 0;
    virtual void driverScreenDisappeared(const QUuid& id) = 0;

protected:
    ~DeskAutomationSite() = default;
};

} // namespace pelorin
