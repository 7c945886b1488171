/*
 * Turns the driver's reported settings and last tick into plain value types, and back into JSON.
 * Each record pairs its JSON keys with its members in a static fields() tuple, so a status reaches
 * its config, its tick and the tick's steps through nested tuples. The enumerations take their
 * texts from the enumCases overloads. A new member joins the defaulted comparison by itself, but
 * reaches JSON only once fields() names it too.
 */
#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// The driver's enumerations never fail: anything that is not one of their texts, null included,
// reads as `unknown`.

enum class DriverMode { automatic, manual, paused, unknown };

// The parameter has no name because only its type matters: it picks the overload for the
// enumeration. A new enumerator needs its own row here, since the language does not tie the two
// lists together.
constexpr auto enumCases(DriverMode)
{
    using M = DriverMode;
    // "auto" is a C++ keyword and cannot name an enumerator, so that text stands for automatic.
    return std::to_array<EnumCase<M>>(
        {{M::automatic, "auto"}, {M::manual, "manual"}, {M::paused, "paused"}, {M::unknown, "unknown"}});
}

enum class DriverMergePolicyValue { prAndCard, autoMerge, unknown };

constexpr auto enumCases(DriverMergePolicyValue)
{
    using V = DriverMergePolicyValue;
    return std::to_array<EnumCase<V>>({{V::prAndCard, "pr_and_card"}, {V::autoMerge, "auto_merge"}, {V::unknown, "unknown"}});
}

enum class DriverStepName { health, reap, capacity, dispatch, verdict, unknown };

constexpr auto enumCases(DriverStepName)
{
    using N = DriverStepName;
    return std::to_array<EnumCase<N>>({{N::health, "health"},
                                       {N::reap, "reap"},
                                       {N::capacity, "capacity"},
                                       {N::dispatch, "dispatch"},
                                       {N::verdict, "verdict"},
                                       {N::unknown, "unknown"}});
}

// An absent list stays distinct from an empty one: without the key the member is nullopt, with []
// it is an engaged empty vector, and the two compare unequal.
struct DriverHealthConfig {
    std::optional<QString> dashboardUrl;
    std::optional<std::vector<QString>> requiredDaemons;
    std::optional<std::vector<QString>> requiredVolumes;

    bool operator==(const DriverHealthConfig&) const = default;
    static auto fields()
    {
        using H = DriverHealthConfig;
        return std::tuple{field::optional("dashboardUrl", &H::dashboardUrl),
                          field::optional("requiredDaemons", &H::requiredDaemons),
                          field::optional("requiredVolumes", &H::requiredVolumes)};
    }
};

// The driver's settings. The desk reads only the mode, the disk floor and the recovery switch;
// the rest is carried and written back unchanged.
struct DriverConfig {
    DriverMode mode = DriverMode::unknown;
    double tickSeconds = 0;
    double pulseSeconds = 0;
    // Counts are doubles like the amounts around them, so nothing here rounds a value such as 2.5.
    double maxLanes = 0;
    double maxRavlinLanes = 0;
    double maxLoad1 = 0;
    double maxDispatchesPerProjectPerDay = 0;
    double meteredBudgetUSDPerDay = 0;
    double diskFloorGB = 0;
    QString verdictModel;
    QString brieferModel;
    std::map<QString, std::vector<QString>> quietHours;
    std::map<QString, double> parallelLanes;
    std::map<QString, DriverMergePolicyValue> mergePolicy;
    std::vector<QString> excludeProjects;
    std::optional<std::map<QString, bool>> enforceVurezereztor;
    // Absent and empty are different values to the comparison but the same to
    // recoversAcrossGenerations(). {"default": true} turns it on; {"other": true} leaves it off,
    // because entries under other keys are not consulted.
    std::optional<std::map<QString, bool>> settleCrossGenerationRecovery;
    std::optional<DriverHealthConfig> health;
    std::optional<double> stallAfterSeconds;

    // The computer's recovery-after-restarts switch: its "default" entry, off when absent.
    bool recoversAcrossGenerations() const;

    bool operator==(const DriverConfig&) const = default;
    static auto fields()
    {
        using C = DriverConfig;
        using Policies =
            codec::MapCoder<DriverMergePolicyValue, codec::EnumCoder<DriverMergePolicyValue, codec::EnumRule::neverFails>>;
        // The tolerant coder is named per field. Policies applies it to the values inside the map,
        // so one unfamiliar policy word reads as unknown under its own key instead of refusing the
        // whole config. The last four keys may be missing; the others must be present.
        return std::tuple{field::required("mode", &C::mode, codec::neverFails<DriverMode>),
                          field::required("tickSeconds", &C::tickSeconds),
                          field::required("pulseSeconds", &C::pulseSeconds),
                          field::required("maxLanes", &C::maxLanes),
                          field::required("maxRavlinLanes", &C::maxRavlinLanes),
                          field::required("maxLoad1", &C::maxLoad1),
                          field::required("maxDispatchesPerProjectPerDay", &C::maxDispatchesPerProjectPerDay),
                          field::required("meteredBudgetUSDPerDay", &C::meteredBudgetUSDPerDay),
                          field::required("diskFloorGB", &C::diskFloorGB),
                          field::required("verdictModel", &C::verdictModel),
                          field::required("brieferModel", &C::brieferModel),
                          field::required("quietHours", &C::quietHours),
                          field::required("parallelLanes", &C::parallelLanes),
                          field::required("mergePolicy", &C::mergePolicy, Policies{}),
                          field::required("excludeProjects", &C::excludeProjects),
                          field::optional("enforceVurezereztor", &C::enforceVurezereztor),
                          field::optional("settleCrossGenerationRecovery", &C::settleCrossGenerationRecovery),
                          field::optional("health", &C::health),
                          field::optional("stallAfterSeconds", &C::stallAfterSeconds)};
    }
};

// The two flags and the two texts are read independently: nothing here ties ok to ran, or requires
// an error when ok is false.
struct DriverStep {
    DriverStepName name = DriverStepName::unknown;
    bool ran = false;
    bool ok = false;
    std::optional<QString> detail;
    std::optional<QString> error;

    bool operator==(const DriverStep&) const = default;
    static auto fields()
    {
        using S = DriverStep;
        return std::tuple{field::required("name", &S::name, codec::neverFails<DriverStepName>),
                          field::required("ran", &S::ran),
                          field::required("ok", &S::ok),
                          field::optional("detail", &S::detail),
                          field::optional("error", &S::error)};
    }
};

// One tick of the driver. Nothing reads the unit of "startedAt".
struct DriverTickResult {
    double startedAt = 0;
    double durationMs = 0;
    // The tick carries its own mode beside the one in DriverConfig, and nothing here keeps the two
    // equal.
    DriverMode mode = DriverMode::unknown;
    // Kept in the order received, which counts in comparisons: the same steps in another order
    // make a different tick.
    std::vector<DriverStep> steps;

    bool operator==(const DriverTickResult&) const = default;
    static auto fields()
    {
        using T = DriverTickResult;
        return std::tuple{field::required("startedAt", &T::startedAt),
                          field::required("durationMs", &T::durationMs),
                          field::required("mode", &T::mode, codec::neverFails<DriverMode>),
                          field::required("steps", &T::steps)};
    }
};

// The answer of GET driver.
struct DriverStatus {
    DriverConfig config;
    // Empty when the reply has no tick, so test it before reading; config is required and has no
    // such state.
    std::optional<DriverTickResult> lastTick;

    bool operator==(const DriverStatus&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("config", &DriverStatus::config),
                          field::optional("lastTick", &DriverStatus::lastTick)};
    }
};

} // namespace pelorin
