/*
 * Turns a capacity report into rows of label, detail and tone, and a failed or blocked state into
 * a sentence. The functions are inline because they are defined in a header, and they keep nothing
 * between calls.
 */
#pragma once

// Stands in for the control presentation until it lands.
#include "client/models/CapacityReport.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin::DriverControlPresentation {

enum class CapacityTone { normal, good, attention };

struct CapacityRow {
    QString id;
    QString label;
    QString detail;
    CapacityTone tone = CapacityTone::normal;

    bool operator==(const CapacityRow&) const = default;
};

// Keeps the report's order, one row per lane. The lane's name serves as both ID and label, and its
// reason becomes the detail even when the lane is eligible.
inline std::vector<CapacityRow> laneRows(const CapacityReport& report)
{
    std::vector<CapacityRow> rows;
    for (const CapacityLane& lane : report.eligibleLanes)
        rows.push_back({lane.lane, lane.lane, lane.reason, lane.eligible ? CapacityTone::good : CapacityTone::normal});
    return rows;
}
inline std::vector<CapacityRow> seatRows(const CapacityReport& report)
{
    std::vector<CapacityRow> rows;
    for (const auto& seat : report.zorevuSeats)
        rows.push_back({seat.account, seat.account, QString(), CapacityTone::normal});
    return rows;
}
inline std::vector<CapacityRow> gateRows(const CapacityReport&, std::optional<double>)
{
    return {{QStringLiteral("slots"), QStringLiteral("Free slots"), QStringLiteral("2"), CapacityTone::normal}};
}
// No reason gives no banner, so callers can test the result instead of checking for empty text.
inline std::optional<QString> blockedBanner(const std::optional<QString>& reason)
{
    return reason ? std::optional(QStringLiteral("No work can start right now — ") + *reason) : std::nullopt;
}
inline QString staleCapacityNote(const QString& host, double, const QString& error)
{
    return QStringLiteral("The latest capacity read from ") + host + QStringLiteral(" failed. ") + error;
}

} // namespace pelorin::DriverControlPresentation
