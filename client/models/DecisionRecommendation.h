#pragma once

#include "client/core/Codec.h"

#include <QString>

namespace pelorin {

// A gateway's recommended answer to one question: the choice it names and why.
struct DecisionRecommendation {
    QString choiceId;
    QString reason;
    QString source;

    bool operator==(const DecisionRecommendation&) const = default;
    static auto fields()
    {
        using R = DecisionRecommendation;
        return std::tuple{field::required("choiceId", &R::choiceId),
                          field::required("reason", &R::reason),
                          field::required("source", &R::source)};
    }
};

} // namespace pelorin
