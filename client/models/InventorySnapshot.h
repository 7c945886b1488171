#pragma once

#include "client/core/Codec.h"
#include "client/models/InventorySession.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

enum class InventoryCoverageStatus { complete, partial, unavailable, unknown };

constexpr auto enumCases(InventoryCoverageStatus)
{
    using S = InventoryCoverageStatus;
    return std::to_array<EnumCase<S>>({{S::complete, "complete"},
                                       {S::partial, "partial"},
                                       {S::unavailable, "unavailable"},
                                       {S::unknown, "unknown"}});
}

// How completely one observation source of the gateway could be read.
struct InventoryCoverage {
    QString source;
    InventoryCoverageStatus status = InventoryCoverageStatus::unknown;
    std::optional<QString> reason;

    // The owner's sentence for a gap in this source. It ignores `status`: whether to show it is
    // the reader's decision.
    QString warning() const;

    bool operator==(const InventoryCoverage&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("source", &InventoryCoverage::source),
                          field::required("status", &InventoryCoverage::status),
                          field::optional("reason", &InventoryCoverage::reason)};
    }
};

// The whole answer of a computer's session inventory.
struct InventorySnapshot {
    std::vector<InventorySession> sessions;
    std::vector<InventoryCoverage> coverage;

    bool operator==(const InventorySnapshot&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("sessions", &InventorySnapshot::sessions),
                          field::defaulted("coverage", &InventorySnapshot::coverage, {})};
    }
};

} // namespace pelorin
