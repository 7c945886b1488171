#pragma once

#include "client/core/Codec.h"
#include "client/models/RoutingPolicy.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// A worker a past decision picked. The effort stays text, as in a preview pick.
struct RoutingDecisionPick {
    QString lane;
    std::optional<QString> model;
    std::optional<QString> effort;
    std::optional<QString> seat;

    bool operator==(const RoutingDecisionPick&) const = default;
    static auto fields()
    {
        using P = RoutingDecisionPick;
        return std::tuple{field::required("lane", &P::lane),
                          field::optional("model", &P::model),
                          field::optional("effort", &P::effort),
                          field::optional("seat", &P::seat)};
    }
};

// One routing decision a computer made. "ts" is kept as the gateway wrote it: nothing here
// depends on its form.
struct RoutingDecisionRow {
    QString ts;
    JobClass klass = JobClass::unknown;
    Risk risk = Risk::unknown;
    bool urgent = false;
    std::vector<RoutingDecisionPick> picks;
    std::vector<QString> reasons;

    bool operator==(const RoutingDecisionRow&) const = default;
    static auto fields()
    {
        using R = RoutingDecisionRow;
        return std::tuple{field::required("ts", &R::ts),
                          field::required("class", &R::klass, codec::neverFails<JobClass>),
                          field::required("risk", &R::risk, codec::neverFails<Risk>),
                          field::required("urgent", &R::urgent),
                          field::required("picks", &R::picks),
                          field::required("reasons", &R::reasons)};
    }
};

} // namespace pelorin
