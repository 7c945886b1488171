#pragma once

#include "client/networking/DeskRoutingServing.h"

namespace pelorin {

// A computer whose routing is never reached: every call fails as a client that could not be made.
class UnreachableRouting : public DeskRoutingServing {
public:
    RoutingResult<RoutingOverview> overview() override { co_return unavailable(); }
    RoutingResult<RoutingOverview> save(RoutingSaveRequest) override { co_return unavailable(); }
    RoutingResult<RoutingOverview> reset() override { co_return unavailable(); }
    RoutingResult<RoutingPreview> preview(RoutingPreviewRequest) override { co_return unavailable(); }
    RoutingResult<std::vector<RoutingDecisionRow>> decisions(int) override { co_return unavailable(); }

private:
    static Unexpected<RoutingFailure> unavailable() { return Unexpected<RoutingFailure>{RoutingAPIError::unavailable()}; }
};

} // namespace pelorin
