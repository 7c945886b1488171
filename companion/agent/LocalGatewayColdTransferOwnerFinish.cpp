// A transfer's second half, after the restart. Until it is built the finish refuses as the
// connection reports an owner that cannot serve: unavailable, after the caller's check.

#include "companion/agent/LocalGatewayColdTransferOwner.h"

namespace pelorin {

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status> LocalGatewayColdTransferOwner::finishSteps(
    const Uuid&, const std::optional<Uuid>&, const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{Error{Failure::of(Failure::Kind::untrusted)}};
    return Unexpected{Error{Failure::of(Failure::Kind::unavailable)}};
}

} // namespace pelorin
