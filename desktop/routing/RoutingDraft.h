#pragma once

#include "client/core/Enumeration.h"
#include "client/models/RoutingPolicy.h"

#include <QString>

#include <map>

namespace pelorin {

// The thresholds of a routing policy that the owner edits as numbers.
enum class RoutingThreshold { minWeeklyRemainingPct, fiveHourFloorPct, maxPerSeat, staleProbeHours, chatgptReservePct };

constexpr auto enumCases(RoutingThreshold)
{
    using T = RoutingThreshold;
    return std::to_array<EnumCase<T>>({{T::minWeeklyRemainingPct, "minWeeklyRemainingPct"},
                                       {T::fiveHourFloorPct, "fiveHourFloorPct"},
                                       {T::maxPerSeat, "maxPerSeat"},
                                       {T::staleProbeHours, "staleProbeHours"},
                                       {T::chatgptReservePct, "chatgptReservePct"}});
}

// The owner's unsaved edit of one computer's routing policy.
struct RoutingDraft {
    std::map<JobClass, std::map<Risk, EffortCell>> effort;
    std::map<RoutingThreshold, double> thresholds;
    std::map<QString, bool> laneEnabled;  // by lane key

    bool operator==(const RoutingDraft&) const = default;
};

} // namespace pelorin
