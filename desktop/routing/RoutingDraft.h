#pragma once

#include "base/Expected.h"
#include "client/core/Enumeration.h"
#include "client/models/RoutingOverview.h"
#include "client/models/RoutingPolicy.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// The thresholds of a routing policy that the owner edits as numbers. The raw text of each case is
// its wire key (rawString / enumFromRaw); the cases are listed in the order the editor shows them,
// which is not the field order of RoutingThresholds, so the two are matched by key only.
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

// The five thresholds in the editor's order.
constexpr std::array<RoutingThreshold, 5> allThresholds()
{
    std::array<RoutingThreshold, 5> all{};
    const auto cases = enumCases(RoutingThreshold{});
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = cases[i].value;
    return all;
}

// The wire key, for example "maxPerSeat".
QString thresholdKey(RoutingThreshold threshold);
QString thresholdTitle(RoutingThreshold threshold);
// One sentence on what the threshold does.
QString thresholdDetail(RoutingThreshold threshold);
// The range shown to the owner; nothing is clamped to it here, the computer judges the value.
QString thresholdRangeText(RoutingThreshold threshold);
// The threshold's value in a policy's record.
double thresholdValue(const RoutingThresholds& thresholds, RoutingThreshold threshold);

// The owner's typed text as a threshold's value: spaces and tabs around it are ignored, a decimal
// comma is read as a point, and the whole rest must be one finite number in the C locale. The error
// is the sentence to show beside the field.
Expected<double, QString> parseThresholdText(RoutingThreshold threshold, const QString& text);

// The level of one grid cell of a table; none for a class or risk outside the grid.
std::optional<EffortCell> effortCell(const EffortTable& table, JobClass klass, Risk risk);

// The owner's unsaved edit of one computer's routing policy. An absent entry means no value there:
// it neither counts as a change nor is sent.
struct RoutingDraft {
    std::map<JobClass, std::map<Risk, EffortCell>> effort;
    std::map<RoutingThreshold, double> thresholds;
    std::map<QString, bool> laneEnabled;  // by lane id

    RoutingDraft() = default;
    // The draft equal to the computer's effective policy: every grid cell (an `unknown` one
    // included), every threshold and one switch per lane.
    explicit RoutingDraft(const RoutingOverview& overview);

    // Changed cells, thresholds and lane switches against the effective policy.
    int changeCount(const RoutingOverview& overview) const;
    // The switches that differ from the lanes' state, for lanes listed there only.
    std::map<QString, bool> laneChanges(const std::vector<RoutingLaneOverview>& lanes) const;
    // The changed values only, under "effort" (class → risk → level) and "thresholds" (key →
    // number); each group is left out when nothing in it changed. Lane switches are not in it.
    QJsonObject patch(const RoutingPolicy& policy) const;

    bool operator==(const RoutingDraft&) const = default;
};

} // namespace pelorin
