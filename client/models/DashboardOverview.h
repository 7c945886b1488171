/*
 * Holds one decoded dashboard/overview answer as plain nested values. In each struct here,
 * fields() pairs the names used in the answer with member pointers for the codec, marking
 * std::optional members optional and the others required. The defaulted operator== takes in a new
 * member by itself, but fields() has to be extended by hand. After decoding,
 * DashboardAcceptance::overview() judges the result, using dashboardTimeIsValid() for the times of
 * work rows.
 */
#pragma once

#include "client/core/Codec.h"
#include "client/models/ComputeHost.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// Times in the dashboard's replies are milliseconds since 1970, possibly with a fraction. One
// counts only when finite and strictly between the start of 2000 and the largest date a
// JavaScript gateway can hold.
inline constexpr double dashboardEarliestTime = 946'684'800'000.0;
// 100,000,000 days of 86,400,000 ms each give 8,640,000,000,000,000.
inline constexpr double dashboardLatestTime = 8'640'000'000'000'000.0;
bool dashboardTimeIsValid(double milliseconds);
// An empty optional is invalid, so a caller can pass an optional time without testing it first.
bool dashboardTimeIsValid(const std::optional<double>& milliseconds);

// The answer of GET dashboard/overview: spend, this computer's latest machine sample, the
// computers it has registered and its recent work. Only decoded; whether a reading may be used is
// decided by DashboardAcceptance.
struct DashboardOverview {
    // DashboardAcceptance looks at the version, the status and the currency, which must be exactly
    // "USD"; the amounts and times are passed on unjudged.
    struct Spend {
        struct Window {
            double start = 0;
            double end = 0;

            bool operator==(const Window&) const = default;
            static auto fields()
            {
                return std::tuple{field::required("start", &Window::start), field::required("end", &Window::end)};
            }
        };

        // An empty optional is unequal to 0, so a figure that was not given stays apart from one
        // given as zero.
        struct Bucket {
            std::optional<double> actualUsd;
            std::optional<double> estimatedUsd;
            std::optional<double> tokensIn;
            std::optional<double> tokensOut;

            bool operator==(const Bucket&) const = default;
            static auto fields()
            {
                return std::tuple{field::optional("actualUsd", &Bucket::actualUsd),
                                  field::optional("estimatedUsd", &Bucket::estimatedUsd),
                                  field::optional("tokensIn", &Bucket::tokensIn),
                                  field::optional("tokensOut", &Bucket::tokensOut)};
            }
        };

        qint64 schemaVersion = 0;
        QString status;  // "available", "partial" or "unavailable" when well formed
        Window window;
        QString currency;
        QString source;  // "usage-log", or a source name shown as it is
        std::optional<double> sourceObservedAt;
        std::optional<double> actualUsd;
        std::optional<double> estimatedUsd;
        std::optional<double> tokensIn;
        std::optional<double> tokensOut;
        // std::map sorts by key, so the empty name, when present, comes first in a loop over the
        // providers.
        std::map<QString, Bucket> byProvider;  // the empty name holds figures without a provider
        std::map<QString, Bucket> byAccount;

        bool operator==(const Spend&) const = default;
        static auto fields()
        {
            using S = Spend;
            return std::tuple{field::required("schemaVersion", &S::schemaVersion),
                              field::required("status", &S::status),
                              field::required("window", &S::window),
                              field::required("currency", &S::currency),
                              field::required("source", &S::source),
                              field::optional("sourceObservedAt", &S::sourceObservedAt),
                              field::optional("actualUsd", &S::actualUsd),
                              field::optional("estimatedUsd", &S::estimatedUsd),
                              field::optional("tokensIn", &S::tokensIn),
                              field::optional("tokensOut", &S::tokensOut),
                              field::required("byProvider", &S::byProvider),
                              field::required("byAccount", &S::byAccount)};
        }
    };

    // One sample of the computer that answered.
    struct System {
        double sampleAt = 0;
        std::optional<QString> hostId;
        QString scope;
        qint64 cpuCores = 0;
        std::optional<QString> cpuModel;
        QString architecture;
        QString os;
        QString osVersion;
        std::optional<double> cpuUtilizationPercent;
        // A double holds whole byte counts exactly up to 2^53, which is 8 PiB.
        double memoryTotalBytes = 0;
        double memoryUsedBytes = 0;
        std::optional<double> storageTotalBytes;
        std::optional<double> storageUsedBytes;

        bool operator==(const System&) const = default;
        static auto fields()
        {
            using S = System;
            return std::tuple{field::required("sampleAt", &S::sampleAt),
                              field::optional("hostId", &S::hostId),
                              field::required("scope", &S::scope),
                              field::required("cpuCores", &S::cpuCores),
                              field::optional("cpuModel", &S::cpuModel),
                              field::required("architecture", &S::architecture),
                              field::required("os", &S::os),
                              field::required("osVersion", &S::osVersion),
                              field::optional("cpuUtilizationPercent", &S::cpuUtilizationPercent),
                              field::required("memoryTotalBytes", &S::memoryTotalBytes),
                              field::required("memoryUsedBytes", &S::memoryUsedBytes),
                              field::optional("storageTotalBytes", &S::storageTotalBytes),
                              field::optional("storageUsedBytes", &S::storageUsedBytes)};
        }
    };

    // Acceptance takes at most 128 rows and refuses the reading when computer() fails for one of
    // them; the status plays no part in that test.
    struct Computers {
        QString status;  // "available" when the inventory could be read
        std::vector<ComputeHost> rows;

        bool operator==(const Computers&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Computers::status), field::required("rows", &Computers::rows)};
        }
    };

    // At most 32 rows with distinct ids are accepted, and one bad row refuses the whole reading,
    // not just itself.
    struct Work {
        // One piece of recent work, known by its id.
        struct Row {
            // To be accepted, the id must be UUID text and the label 1 to 80 characters long.
            struct ExecutionHost {
                QString id;
                // From 1 to 1,000,000 when present. With a revision of 5, a host is accepted on a
                // remote diagnostic but refused on a native run; without one, it is the other way
                // round.
                std::optional<qint64> revision;
                QString label;

                bool operator==(const ExecutionHost&) const = default;
                static auto fields()
                {
                    return std::tuple{field::required("id", &ExecutionHost::id),
                                      field::optional("revision", &ExecutionHost::revision),
                                      field::required("label", &ExecutionHost::label)};
                }
            };

            QString id;
            // Selects the host rules in workRow(); a kind other than these three refuses the
            // reading.
            QString kind;  // "native-run", "api-run" or "remote-diagnostic" when well formed
            std::optional<QString> projectId;
            std::optional<QString> taskId;
            // At most 32 characters and possibly empty; unlike the section's own status, it is not
            // held to a fixed set of words.
            QString status;
            // The default 0 lies before dashboardEarliestTime, so a row whose time was not filled
            // in is refused.
            double sourceAt = 0;
            // An API run must leave this empty, and a native run that has it must name the
            // receipt's host.
            std::optional<ExecutionHost> executionHost;
            // True is accepted only together with an execution host, so a native run without a
            // host passes with false and is refused with true.
            bool evidenceCurrent = false;

            bool operator==(const Row&) const = default;
            static auto fields()
            {
                return std::tuple{field::required("id", &Row::id),
                                  field::required("kind", &Row::kind),
                                  field::optional("projectId", &Row::projectId),
                                  field::optional("taskId", &Row::taskId),
                                  field::required("status", &Row::status),
                                  field::required("sourceAt", &Row::sourceAt),
                                  field::optional("executionHost", &Row::executionHost),
                                  field::required("evidenceCurrent", &Row::evidenceCurrent)};
            }
        };

        QString status;  // "available", "partial" or "unavailable" when well formed
        std::optional<bool> limited;  // absent is not false
        std::vector<Row> rows;

        bool operator==(const Work&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Work::status),
                              field::optional("limited", &Work::limited),
                              field::required("rows", &Work::rows)};
        }
    };

    // Starts at 0 while acceptance demands 1, so a default-made overview is refused.
    qint64 schemaVersion = 0;
    double generatedAt = 0;
    Spend spend;
    // Acceptance does not look at this section, so neither its absence nor its figures can refuse
    // a reading.
    std::optional<System> system;
    Computers computers;
    // A reading without this section is accepted; one that has it must also pass work().
    std::optional<Work> work;

    // generatedAt takes part, so two readings alike in all but that time compare unequal. Doubles
    // are compared exactly, and a NaN member makes a reading unequal even to itself.
    bool operator==(const DashboardOverview&) const = default;
    static auto fields()
    {
        using O = DashboardOverview;
        return std::tuple{field::required("schemaVersion", &O::schemaVersion),
                          field::required("generatedAt", &O::generatedAt),
                          field::required("spend", &O::spend),
                          field::optional("system", &O::system),
                          field::required("computers", &O::computers),
                          field::optional("work", &O::work)};
    }
};

} // namespace pelorin
