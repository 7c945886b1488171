#pragma once

#include "client/core/Codec.h"
#include "client/models/RoutingPolicy.h"

namespace pelorin {

// The body of a routing preview: which job, at which risk, how urgent. All three always written.
struct RoutingPreviewRequest {
    JobClass klass = JobClass::unknown;  // "class" on the wire
    Risk risk = Risk::unknown;
    bool urgent = false;

    bool operator==(const RoutingPreviewRequest&) const = default;
    static auto fields()
    {
        using R = RoutingPreviewRequest;
        return std::tuple{field::required("class", &R::klass),
                          field::required("risk", &R::risk),
                          field::required("urgent", &R::urgent)};
    }
};

} // namespace pelorin
