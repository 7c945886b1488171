// The restore of a finished transfer to the fixed service. Until it is built both calls refuse as
// the connection reports an owner that cannot serve: unavailable, after the caller's check.

#include "companion/agent/LocalGatewayColdTransferOwner.h"

namespace pelorin {

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::requestRestoreSteps(const Uuid&, const Uuid&, const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{Error{Failure::of(Failure::Kind::untrusted)}};
    return Unexpected{Error{Failure::of(Failure::Kind::unavailable)}};
}

LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>
LocalGatewayColdTransferOwner::finishRestoreSteps(const Uuid&, const Uuid&, const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{Error{Failure::of(Failure::Kind::untrusted)}};
    return Unexpected{Error{Failure::of(Failure::Kind::unavailable)}};
}

} // namespace pelorin
