/*
 * Holds a routing policy and the small vocabulary it is written in. Job class and risk are the two
 * axes: the effort grid is indexed by both, the pins by class and the least ratings by risk. The
 * enums carry their wire texts in enumCases(), the structs their keys in fields(), and
 * RoutingPolicy ties them together. These tables have no place for an unknown class or risk, so
 * code that looks one up must deal with unknown first.
 */
#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// The routing vocabulary reads leniently everywhere it appears: anything that is not one of its
// texts, null and non-strings included, is `unknown`, so only a missing key fails a record.

enum class JobClass { hard, implementation, mechanical, review, longContext, ios, ui, research, unknown };

// The unnamed argument only picks the overload; its value does not matter. A class added here also
// needs a member and a key in EffortTable, ClassPins and RoutingLaneRatings.
constexpr auto enumCases(JobClass)
{
    using C = JobClass;
    // longContext is the one case whose text differs from its name, and the tables use that same
    // hyphenated text as their key.
    return std::to_array<EnumCase<C>>({{C::hard, "hard"},
                                       {C::implementation, "implementation"},
                                       {C::mechanical, "mechanical"},
                                       {C::review, "review"},
                                       {C::longContext, "long-context"},
                                       {C::ios, "ios"},
                                       {C::ui, "ui"},
                                       {C::research, "research"},
                                       {C::unknown, "unknown"}});
}

// The three known levels are also the columns of EffortRow and the members of RatingByRisk.
enum class Risk { low, medium, high, unknown };

constexpr auto enumCases(Risk)
{
    using R = Risk;
    return std::to_array<EnumCase<R>>({{R::low, "low"}, {R::medium, "medium"}, {R::high, "high"}, {R::unknown, "unknown"}});
}

// An effort level: how hard a model thinks.
enum class EffortCell { low, medium, high, xhigh, max, ultra, unknown };

// Shares low, medium and high with Risk, but here they are levels of effort: a row may well hold
// high in its low-risk column.
constexpr auto enumCases(EffortCell)
{
    using E = EffortCell;
    return std::to_array<EnumCase<E>>({{E::low, "low"},
                                       {E::medium, "medium"},
                                       {E::high, "high"},
                                       {E::xhigh, "xhigh"},
                                       {E::max, "max"},
                                       {E::ultra, "ultra"},
                                       {E::unknown, "unknown"}});
}

// One row of the effort grid: a level per risk.
struct EffortRow {
    // Starts as unknown, not low, so a row that was never filled in cannot be taken for a real
    // setting.
    EffortCell low = EffortCell::unknown;
    EffortCell medium = EffortCell::unknown;
    EffortCell high = EffortCell::unknown;

    bool operator==(const EffortRow&) const = default;
    static auto fields()
    {
        // An unfamiliar level affects just its own cell: "low", "turbo", "max" reads as low,
        // unknown, max. Leaving out the "medium" key fails the row instead.
        return std::tuple{field::required("low", &EffortRow::low, codec::neverFails<EffortCell>),
                          field::required("medium", &EffortRow::medium, codec::neverFails<EffortCell>),
                          field::required("high", &EffortRow::high, codec::neverFails<EffortCell>)};
    }
};

// The effort grid: a row per job class.
struct EffortTable {
    // A hard job at high risk takes its level from hard.high.
    EffortRow hard;
    EffortRow implementation;
    EffortRow mechanical;
    EffortRow review;
    EffortRow longContext;
    EffortRow ios;
    EffortRow ui;
    EffortRow research;

    bool operator==(const EffortTable&) const = default;
    static auto fields()
    {
        using T = EffortTable;
        // The rows are not lenient themselves, since the leniency sits in their cells: each row
        // has to be there with its three keys.
        return std::tuple{field::required("hard", &T::hard),
                          field::required("implementation", &T::implementation),
                          field::required("mechanical", &T::mechanical),
                          field::required("review", &T::review),
                          field::required("long-context", &T::longContext),
                          field::required("ios", &T::ios),
                          field::required("ui", &T::ui),
                          field::required("research", &T::research)};
    }
};

// The usage limits that decide whether an account may take work.
struct RoutingThresholds {
    // Doubles, so a fractional limit such as 12.5 is kept. The 0 is only a starting value, as the
    // keys below are all required.
    double minWeeklyRemainingPct = 0;
    double maxPerSeat = 0;
    double fiveHourFloorPct = 0;
    double staleProbeHours = 0;
    double chatgptReservePct = 0;

    bool operator==(const RoutingThresholds&) const = default;
    static auto fields()
    {
        using T = RoutingThresholds;
        return std::tuple{field::required("minWeeklyRemainingPct", &T::minWeeklyRemainingPct),
                          field::required("maxPerSeat", &T::maxPerSeat),
                          field::required("fiveHourFloorPct", &T::fiveHourFloorPct),
                          field::required("staleProbeHours", &T::staleProbeHours),
                          field::required("chatgptReservePct", &T::chatgptReservePct)};
    }
};

// The least lane rating (0 to 3) each risk needs.
struct RatingByRisk {
    // On the same scale as RoutingLaneRatings: with high at 2, a lane rated 1.5 for the job's
    // class falls short at high risk, and one rated 2 meets it.
    double low = 0;
    double medium = 0;
    double high = 0;

    bool operator==(const RatingByRisk&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("low", &RatingByRisk::low),
                          field::required("medium", &RatingByRisk::medium),
                          field::required("high", &RatingByRisk::high)};
    }
};

// The worker each job class is pinned to, if any.
struct ClassPins {
    // No value means that the class is not pinned, which is different from a pin holding empty
    // text.
    std::optional<QString> hard;
    std::optional<QString> implementation;
    std::optional<QString> mechanical;
    std::optional<QString> review;
    std::optional<QString> longContext;
    std::optional<QString> ios;
    std::optional<QString> ui;
    std::optional<QString> research;

    bool operator==(const ClassPins&) const = default;
    static auto fields()
    {
        using P = ClassPins;
        // Optional keys, unlike those of the grid: a policy that pins only review may leave the
        // other seven out.
        return std::tuple{field::optional("hard", &P::hard),
                          field::optional("implementation", &P::implementation),
                          field::optional("mechanical", &P::mechanical),
                          field::optional("review", &P::review),
                          field::optional("long-context", &P::longContext),
                          field::optional("ios", &P::ios),
                          field::optional("ui", &P::ui),
                          field::optional("research", &P::research)};
    }
};

// A computer's routing policy. "schema" and "zorevuLeadOnly" are the gateway's: carried, never read.
struct RoutingPolicy {
    // Still part of fields() and of ==, so it is required when reading and counts when two
    // policies are compared. The same goes for revision: policies alike except for 12 and 13 there
    // are unequal.
    QString schema;
    double revision = 0;
    EffortTable effort;
    // The keys are free text, so a name is kept as received; only the levels are matched against a
    // fixed list.
    std::map<QString, EffortCell> fixedEffort;
    RoutingThresholds thresholds;
    RatingByRisk minRatingByRisk;
    ClassPins classPins;
    std::vector<QString> zorevuLeadOnly;

    bool operator==(const RoutingPolicy&) const = default;
    static auto fields()
    {
        using P = RoutingPolicy;
        using Levels = codec::MapCoder<EffortCell, codec::EnumCoder<EffortCell, codec::EnumRule::neverFails>>;
        // Levels applies the leniency to each value inside the map: "high" under one key and
        // "turbo" under another read as high and unknown, so one unfamiliar level does not lose
        // the rest.
        return std::tuple{field::required("schema", &P::schema),
                          field::required("revision", &P::revision),
                          field::required("effort", &P::effort),
                          field::required("fixedEffort", &P::fixedEffort, Levels{}),
                          field::required("thresholds", &P::thresholds),
                          field::required("minRatingByRisk", &P::minRatingByRisk),
                          field::required("classPins", &P::classPins),
                          field::required("zorevuLeadOnly", &P::zorevuLeadOnly)};
    }
};

} // namespace pelorin
