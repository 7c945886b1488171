#pragma once

#include "client/core/Codec.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// The reply of GET driver/capacity: what holds the computer's automation back right now. Read
// strictly: a missing required key or a wrongly typed value at any depth refuses the whole reply.

struct CapacityLane {
    QString lane;
    QString billing;  // "flat", "subscription", "metered"; empty when not reported
    bool eligible = false;
    QString reason;

    const QString& id() const { return lane; }

    bool operator==(const CapacityLane&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("lane", &CapacityLane::lane),
                          field::required("billing", &CapacityLane::billing),
                          field::required("eligible", &CapacityLane::eligible),
                          field::required("reason", &CapacityLane::reason)};
    }
};

struct CapacitySeatZorevu {
    QString account;
    double fhPct = 0;      // used share of the five-hour window, percent
    double wkPct = 0;      // of the seven-day window
    double scopedPct = 0;  // of the account's scoped window
    bool blocked = false;
    bool cooling = false;
    bool excluded = false;
    std::optional<QString> excludedReason;

    const QString& id() const { return account; }

    bool operator==(const CapacitySeatZorevu&) const = default;
    static auto fields()
    {
        using S = CapacitySeatZorevu;
        return std::tuple{field::required("account", &S::account),
                          field::required("fhPct", &S::fhPct),
                          field::required("wkPct", &S::wkPct),
                          field::required("scopedPct", &S::scopedPct),
                          field::required("blocked", &S::blocked),
                          field::required("cooling", &S::cooling),
                          field::required("excluded", &S::excluded),
                          field::optional("excludedReason", &S::excludedReason)};
    }
};

struct CapacitySeatCodex {
    QString account;
    bool authed = false;
    double coolingSec = 0;  // 0 or less: not cooling

    const QString& id() const { return account; }

    bool operator==(const CapacitySeatCodex&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("account", &CapacitySeatCodex::account),
                          field::required("authed", &CapacitySeatCodex::authed),
                          field::required("coolingSec", &CapacitySeatCodex::coolingSec)};
    }
};

struct CapacityDisk {
    QString mount;
    double freeGb = 0;

    const QString& id() const { return mount; }

    bool operator==(const CapacityDisk&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("mount", &CapacityDisk::mount),
                          field::required("freeGb", &CapacityDisk::freeGb)};
    }
};

struct CapacityReport {
    double generatedAt = 0;  // milliseconds since 1970
    qint64 freeSlots = 0;
    qint64 ownRunning = 0;
    qint64 ravlinRunning = 0;
    double load1 = 0;
    qint64 maxLanes = 0;
    qint64 maxRavlinLanes = 0;
    double maxLoad1 = 0;
    std::vector<CapacityLane> eligibleLanes;
    std::vector<CapacitySeatZorevu> zorevuSeats;
    std::vector<CapacitySeatCodex> codexSeats;
    std::optional<double> meteredSpentTodayUsd;
    std::vector<CapacityDisk> disks;
    std::optional<QString> blockedReason;  // the driver's own sentence
    std::optional<QString> staleReason;    // a code: served from an older reading

    bool operator==(const CapacityReport&) const = default;
    static auto fields()
    {
        using C = CapacityReport;
        return std::tuple{field::required("generatedAt", &C::generatedAt),
                          field::required("freeSlots", &C::freeSlots),
                          field::required("ownRunning", &C::ownRunning),
                          field::required("ravlinRunning", &C::ravlinRunning),
                          field::required("load1", &C::load1),
                          field::required("maxLanes", &C::maxLanes),
                          field::required("maxRavlinLanes", &C::maxRavlinLanes),
                          field::required("maxLoad1", &C::maxLoad1),
                          field::required("eligibleLanes", &C::eligibleLanes),
                          field::required("zorevuSeats", &C::zorevuSeats),
                          field::required("codexSeats", &C::codexSeats),
                          field::optional("meteredSpentTodayUsd", &C::meteredSpentTodayUsd),
                          field::required("disks", &C::disks),
                          field::optional("blockedReason", &C::blockedReason),
                          field::optional("staleReason", &C::staleReason)};
    }
};

// The sentence for a report the gateway served from an older reading.
namespace CapacityStaleness {
// "less than a minute ago", "<m> min ago", "<h> h ago" for a millisecond timestamp.
QString age(double since, const QDateTime& now);
QString reason(const QString& code);
// "Last checked <age>. <reason>", or none for a current report.
std::optional<QString> note(const CapacityReport& report, const QDateTime& now);
} // namespace CapacityStaleness

} // namespace pelorin
