#pragma once

// Prepare and cancel: a new transfer admitted under the lifecycle admission lock with the fixed
// service disabled before it, and a transfer given up before its restart.

#include "companion/agent/LocalGatewayColdTransferOwnerPart.h"

#include <optional>

namespace pelorin {

class LocalGatewayColdTransferOwnerPrepare : public LocalGatewayColdTransferOwnerPart {
public:
    using LocalGatewayColdTransferOwnerPart::LocalGatewayColdTransferOwnerPart;

    // Each operation below runs on the turn its public operation took through the owner's frame:
    // it answers with the status part's inspect(), and raises a blocked refusal as Failure::blocked.
    Result<Status> prepare(const Uuid& transferID, const Selection& expected,
                           const std::optional<Uuid>& retainedGeneration, const StillAuthorized& stillAuthorized);
    Result<Status> cancel(const Uuid& transferID, const StillAuthorized& stillAuthorized);

private:
    // What runs under the lifecycle admission lock: the new transfer's checks and its admission.
    Result<Journal::Intent> admitTransfer(const Uuid& transferID, const Selection& expected,
                                          const std::optional<Uuid>& retainedGeneration, const Identity& identity,
                                          const StillAuthorized& stillAuthorized);
};

} // namespace pelorin
