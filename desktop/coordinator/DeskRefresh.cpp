/*
 * Decides which routes a pass must read by comparing the time since each route's last start with
 * an interval scaled from `visibleInterval`. `plan` only reads the ledger, so a route stays due
 * until `note` records a new start for it.
 */
#include "desktop/coordinator/DeskRefresh.h"

namespace pelorin {

DeskRefreshPlan DeskRefreshPlan::everything()
{
    return {std::set<DeskRefreshRoute>(std::begin(allDeskRefreshRoutes), std::end(allDeskRefreshRoutes)), false};
}

DeskRefreshPlan DeskRefreshPlan::idle()
{
    return {{DeskRefreshRoute::health}, true};
}

void DeskRefreshLedger::note(const DeskRefreshPlan& plan, time_point at)
{
    // Routes the plan does not name keep their earlier start and go on ageing.
    for (const DeskRefreshRoute route : plan.routes)
        started[route] = at;
}

double DeskRefreshCadence::interval(DeskRefreshRoute route, bool socketsConnected, bool automationOpen) const
{
    switch (route) {
    case DeskRefreshRoute::health:
        return visibleInterval;
    case DeskRefreshRoute::inventory:
    case DeskRefreshRoute::runtime:
        // With the default values this is 30 seconds while sockets are connected and 10 otherwise.
        return socketsConnected ? visibleInterval * connectedMultiple : visibleInterval;
    case DeskRefreshRoute::agents:
        return visibleInterval * agentsMultiple;
    case DeskRefreshRoute::driver:
        // By default 10 seconds with an automation screen open, 60 without.
        return automationOpen ? visibleInterval : visibleInterval * driverMultiple;
    }
    return visibleInterval;
}

DeskRefreshPlan DeskRefreshCadence::plan(const DeskRefreshLedger& ledger, DeskRefreshLedger::time_point now,
                                         bool socketsConnected, bool automationOpen) const
{
    DeskRefreshPlan due;
    for (const DeskRefreshRoute route : allDeskRefreshRoutes) {
        const auto found = ledger.started.find(route);
        if (found == ledger.started.end()) {
            due.routes.insert(route);
            continue;
        }
        const double elapsed = std::chrono::duration<double>(now - found->second).count();
        // Reaching the interval exactly counts as due: at 30 seconds, a route started 30 seconds
        // ago is read and one started 29.9 seconds ago waits.
        if (elapsed < 0 || elapsed >= interval(route, socketsConnected, automationOpen))
            due.routes.insert(route);
    }
    return due;
}

} // namespace pelorin
