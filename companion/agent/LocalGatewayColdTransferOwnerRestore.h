#pragma once

// The restore: requested under the lifecycle admission lock, then after a restart the native
// generation kept, the prior one written back and the fixed service enabled and settled.

#include "companion/agent/LocalGatewayColdTransferOwnerPart.h"

namespace pelorin {

class LocalGatewayColdTransferOwnerRestore : public LocalGatewayColdTransferOwnerPart {
public:
    using LocalGatewayColdTransferOwnerPart::LocalGatewayColdTransferOwnerPart;

    // Each operation below runs on the turn its public operation took through the owner's frame:
    // it answers with the status part's inspect(), and raises a blocked refusal as Failure::blocked.
    Result<Status> requestRestore(const Uuid& transferID, const Uuid& restoreID,
                                  const StillAuthorized& stillAuthorized);
    Result<Status> finishRestore(const Uuid& transferID, const Uuid& restoreID, const StillAuthorized& stillAuthorized);

private:
    // What runs under the lifecycle admission lock: the restore's checks and its admission.
    Result<Journal::Intent> admitRestore(const Uuid& transferID, const Uuid& restoreID, const Identity& identity,
                                         const StillAuthorized& stillAuthorized);
};

} // namespace pelorin
