/*
 * Models what a computer reports about its routing: what decides it, the effective policy beside
 * the default one, and the workers with their ratings. Each struct lists its JSON keys in
 * fields(), and the outer record is read through those of the inner ones.
 */
#pragma once

#include "client/core/Codec.h"
#include "client/models/RoutingPolicy.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// What decides the routing of work on a computer. Read leniently, like the rest of the routing
// vocabulary.
enum class RoutingSource { ravlinFuel, profiles, unknown };

constexpr auto enumCases(RoutingSource)
{
    using S = RoutingSource;
    // The text "ravlin-fuel" has a hyphen where the enumerator has a capital, so the pair must be
    // spelled out.
    return std::to_array<EnumCase<S>>({{S::ravlinFuel, "ravlin-fuel"}, {S::profiles, "profiles"}, {S::unknown, "unknown"}});
}

// How well a lane suits each job class, 0 to 3; a class without a rating is not rated.
struct RoutingLaneRatings {
    // Optional rather than 0, because 0 is a real rating on the scale: a lane rated 0 for a class
    // differs from one with no rating.
    std::optional<double> hard;
    std::optional<double> implementation;
    std::optional<double> mechanical;
    std::optional<double> review;
    std::optional<double> longContext;
    std::optional<double> ios;
    std::optional<double> ui;
    std::optional<double> research;

    bool operator==(const RoutingLaneRatings&) const = default;
    static auto fields()
    {
        using R = RoutingLaneRatings;
        // The keys repeat the JobClass texts, "long-context" included, so a new job class needs a
        // member and a key here too.
        return std::tuple{field::optional("hard", &R::hard),
                          field::optional("implementation", &R::implementation),
                          field::optional("mechanical", &R::mechanical),
                          field::optional("review", &R::review),
                          field::optional("long-context", &R::longContext),
                          field::optional("ios", &R::ios),
                          field::optional("ui", &R::ui),
                          field::optional("research", &R::research)};
    }
};

// One worker the computer knows.
struct RoutingLaneOverview {
    QString id;
    std::optional<QString> model;
    QString billing;
    bool enabled = false;
    RoutingLaneRatings ratings;
    // Plain text, not EffortCell, so a level without an enumerator keeps its wording instead of
    // turning into unknown.
    std::vector<QString> effortLevels;

    bool operator==(const RoutingLaneOverview&) const = default;
    static auto fields()
    {
        using L = RoutingLaneOverview;
        return std::tuple{field::required("id", &L::id),
                          field::optional("model", &L::model),
                          field::required("billing", &L::billing),
                          field::required("enabled", &L::enabled),
                          field::required("ratings", &L::ratings),
                          field::required("effortLevels", &L::effortLevels)};
    }
};

// The answer of GET routing, and the "overview" of a successful save.
struct RoutingOverview {
    RoutingSource source = RoutingSource::unknown;
    QString policyVersion;
    // Belongs with etag: a save sends both back to say which state it was made from.
    double revision = 0;
    QString etag;
    bool overridesValid = false;
    // Read independently of overridesValid, so an absent error does not by itself say that the
    // overrides are valid.
    std::optional<QString> error;
    RoutingPolicy effective;
    // A full policy like effective, not a list of differences. Comparing the two with == also
    // compares schema and revision, so equal settings can still come out unequal.
    RoutingPolicy defaults;
    std::vector<RoutingLaneOverview> lanes;
    std::vector<QString> steps;

    // Order counts: the same lanes listed in another order make two overviews unequal.
    bool operator==(const RoutingOverview&) const = default;
    static auto fields()
    {
        using O = RoutingOverview;
        // An unfamiliar source becomes unknown and does not fail the overview; a missing key does.
        return std::tuple{field::required("source", &O::source, codec::neverFails<RoutingSource>),
                          field::required("policyVersion", &O::policyVersion),
                          field::required("revision", &O::revision),
                          field::required("etag", &O::etag),
                          field::required("overridesValid", &O::overridesValid),
                          field::optional("error", &O::error),
                          field::required("effective", &O::effective),
                          field::required("defaults", &O::defaults),
                          field::required("lanes", &O::lanes),
                          field::required("steps", &O::steps)};
    }
};

} // namespace pelorin
