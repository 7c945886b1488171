#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// Which workers would take a task of a given class and risk right now, and how the others fared.
struct RoutingPreview {
    // A worker that would take the task. The effort stays text: a level the desk does not know
    // is shown as received.
    struct Pick {
        QString lane;
        std::optional<QString> seat;
        QString poolId;
        double score = 0;
        QString why;
        std::optional<QString> model;
        std::optional<QString> effort;
        std::optional<double> rating;
        bool metered = false;
        std::vector<QString> reasons;

        bool operator==(const Pick&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("lane", &Pick::lane),
                              field::optional("seat", &Pick::seat),
                              field::required("poolId", &Pick::poolId),
                              field::required("score", &Pick::score),
                              field::required("why", &Pick::why),
                              field::optional("model", &Pick::model),
                              field::optional("effort", &Pick::effort),
                              field::optional("rating", &Pick::rating),
                              field::required("metered", &Pick::metered),
                              field::required("reasons", &Pick::reasons)};
        }
    };

    // A worker the gateway looked at; `excludedBy` says what ruled it out, if anything did.
    struct ConsideredCandidate {
        QString lane;
        std::optional<QString> seat;
        std::optional<double> rating;
        double score = 0;
        std::optional<QString> excludedBy;

        bool operator==(const ConsideredCandidate&) const = default;
        static auto fields()
        {
            using C = ConsideredCandidate;
            return std::tuple{field::required("lane", &C::lane),
                              field::optional("seat", &C::seat),
                              field::optional("rating", &C::rating),
                              field::required("score", &C::score),
                              field::optional("excludedBy", &C::excludedBy)};
        }
    };

    std::vector<Pick> picks;
    std::vector<ConsideredCandidate> candidates;

    bool operator==(const RoutingPreview&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("picks", &RoutingPreview::picks),
                          field::required("candidates", &RoutingPreview::candidates)};
    }
};

} // namespace pelorin
