#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>

namespace pelorin {

// Where a reading of a computer's account setup came from, when it was taken and when it stops
// counting. Times are milliseconds since 1970 on the gateway's clock, carried exactly as sent;
// readers treat one that is not finite or below 1e12 as no time at all.
struct AccountSetupEvidence {
    std::optional<QString> source;
    std::optional<double> checkedAt;
    std::optional<double> expiresAt;

    bool operator==(const AccountSetupEvidence&) const = default;
    static auto fields()
    {
        using E = AccountSetupEvidence;
        return std::tuple{field::optional("source", &E::source), field::optional("checkedAt", &E::checkedAt),
                          field::optional("expiresAt", &E::expiresAt)};
    }
};

// One usage window of a managed account: an allowance that is used up and resets. Known by `id`
// within its account.
struct AccountSetupUsageWindow {
    QString id;
    QString label;
    QString unit;  // what `remaining` counts
    std::optional<double> usedPercent;
    std::optional<double> remaining;
    std::optional<double> resetsAt;

    bool operator==(const AccountSetupUsageWindow&) const = default;
    static auto fields()
    {
        using W = AccountSetupUsageWindow;
        return std::tuple{field::required("id", &W::id),
                          field::required("label", &W::label),
                          field::required("unit", &W::unit),
                          field::optional("usedPercent", &W::usedPercent),
                          field::optional("remaining", &W::remaining),
                          field::optional("resetsAt", &W::resetsAt)};
    }
};

} // namespace pelorin
