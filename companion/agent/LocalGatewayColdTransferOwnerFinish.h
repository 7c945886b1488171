#pragma once

// Finish: after the restart, the fixed service checked cold, the state directory kept as a
// generation, a retained one written back, and the transfer finished.

#include "companion/agent/LocalGatewayColdTransferOwnerPart.h"

#include <optional>

namespace pelorin {

class LocalGatewayColdTransferOwnerFinish : public LocalGatewayColdTransferOwnerPart {
public:
    using LocalGatewayColdTransferOwnerPart::LocalGatewayColdTransferOwnerPart;

    // Each operation below runs on the turn its public operation took through the owner's frame:
    // it answers with the status part's inspect(), and raises a blocked refusal as Failure::blocked.
    Result<Status> finish(const Uuid& transferID, const std::optional<Uuid>& retainedGeneration,
                          const StillAuthorized& stillAuthorized);
    // The fixed service is still as prepare left it: the unit file unchanged, disabled, not running.
    Result<Done> verifyCold(const Journal::Intent& intent);
};

} // namespace pelorin
