#pragma once

#include <chrono>
#include <map>
#include <set>

namespace pelorin {

// The read routes of one pass over every paired computer, in the order they are walked.
enum class DeskRefreshRoute { health, inventory, runtime, agents, driver };

inline constexpr DeskRefreshRoute allDeskRefreshRoutes[] = {DeskRefreshRoute::health, DeskRefreshRoute::inventory,
                                                            DeskRefreshRoute::runtime, DeskRefreshRoute::agents,
                                                            DeskRefreshRoute::driver};

// What one pass reads. `questionsOnly` asks for the light read: the routes named (in practice
// only health) and the questions feed, nothing heavier.
struct DeskRefreshPlan {
    std::set<DeskRefreshRoute> routes;
    bool questionsOnly = false;

    bool holds(DeskRefreshRoute route) const { return routes.contains(route); }

    static DeskRefreshPlan everything();
    static DeskRefreshPlan idle();

    bool operator==(const DeskRefreshPlan&) const = default;
};

// When a read of each route last started, on the wall clock: staleness is measured from the
// start of a read, so a slow read does not push the next one out.
struct DeskRefreshLedger {
    using time_point = std::chrono::system_clock::time_point;

    std::map<DeskRefreshRoute, time_point> started;

    // `questionsOnly` plays no part: a light read still read the routes it names.
    void note(const DeskRefreshPlan& plan, time_point at);

    bool operator==(const DeskRefreshLedger&) const = default;
};

// How often the desk reads each computer in the background. Every route's interval derives from
// `visibleInterval`; all values are seconds or plain factors.
struct DeskRefreshCadence {
    double visibleInterval = 10;
    double idleInterval = 90;
    double socketQuiet = 1;
    double socketMaxWait = 2;
    double connectedMultiple = 3;
    double agentsMultiple = 3;
    double driverMultiple = 6;

    static DeskRefreshCadence standard() { return {}; }

    // The routes due at `now`. `socketsConnected`: live sockets follow every paired computer, so
    // inventory and runtime changes arrive as events and can be polled less often.
    // `automationOpen`: an automation screen is shown and wants the driver route fresh. A route
    // never read, or read "in the future" (the wall clock went back), is due.
    DeskRefreshPlan plan(const DeskRefreshLedger& ledger, DeskRefreshLedger::time_point now, bool socketsConnected,
                         bool automationOpen) const;

    // The interval of one route under the given conditions, in seconds.
    double interval(DeskRefreshRoute route, bool socketsConnected, bool automationOpen) const;

    bool operator==(const DeskRefreshCadence&) const = default;
};

} // namespace pelorin
