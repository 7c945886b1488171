#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// Both usage enumerations read an unrecognised string as `unknown` but refuse a value that is not
// a string. Four keys of these records are snake case; the rest are the field names.

enum class FuelLaneKind { subscription, metered, local, manual, unknown };

constexpr auto enumCases(FuelLaneKind)
{
    using K = FuelLaneKind;
    return std::to_array<EnumCase<K>>({{K::subscription, "subscription"},
                                       {K::metered, "metered"},
                                       {K::local, "local"},
                                       {K::manual, "manual"},
                                       {K::unknown, "unknown"}});
}

enum class FuelLaneStatus { ok, stale, needsKey, noApi, error, unknown };

constexpr auto enumCases(FuelLaneStatus)
{
    using S = FuelLaneStatus;
    return std::to_array<EnumCase<S>>({{S::ok, "ok"},
                                       {S::stale, "stale"},
                                       {S::needsKey, "needs_key"},
                                       {S::noApi, "no_api"},
                                       {S::error, "error"},
                                       {S::unknown, "unknown"}});
}

// One usage window of a lane; `pct` is the share used, 42 meaning 42 %.
struct FuelWindow {
    QString name;
    double pct = 0;
    std::optional<double> resetsAt;

    bool operator==(const FuelWindow&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("name", &FuelWindow::name),
                          field::required("pct", &FuelWindow::pct),
                          field::optional("resets_at", &FuelWindow::resetsAt)};
    }
};

struct FuelBalance {
    double amount = 0;
    QString currency;

    bool operator==(const FuelBalance&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("amount", &FuelBalance::amount),
                          field::required("currency", &FuelBalance::currency)};
    }
};

// One source of agent capacity. Its keys are read and written in the gateway's order, which is
// not the order of the members.
struct FuelLane {
    QString id;
    QString label;
    FuelLaneKind kind = FuelLaneKind::unknown;
    FuelLaneStatus status = FuelLaneStatus::unknown;
    std::optional<double> utilizationPct;
    std::optional<double> resetsAt;
    std::optional<std::vector<FuelWindow>> windows;
    std::optional<FuelBalance> balance;
    std::optional<QString> detail;
    double fetchedAt = 0;

    bool operator==(const FuelLane&) const = default;
    static auto fields()
    {
        using L = FuelLane;
        return std::tuple{field::required("id", &L::id),
                          field::required("label", &L::label),
                          field::required("kind", &L::kind),
                          field::required("status", &L::status),
                          field::optional("windows", &L::windows),
                          field::optional("balance", &L::balance),
                          field::optional("detail", &L::detail),
                          field::optional("utilization_pct", &L::utilizationPct),
                          field::optional("resets_at", &L::resetsAt),
                          field::required("fetched_at", &L::fetchedAt)};
    }
};

// The answer of GET usage/snapshot.
struct FuelSnapshot {
    std::vector<FuelLane> lanes;
    double generatedAt = 0;

    bool operator==(const FuelSnapshot&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("lanes", &FuelSnapshot::lanes),
                          field::required("generated_at", &FuelSnapshot::generatedAt)};
    }
};

} // namespace pelorin
