#pragma once

// Adoption of a state directory a transfer handed over: a published reservation of its own that
// pins what was found, and how its owner credential stands.

#include "companion/agent/LocalGatewayInitializationPart.h"

#include <optional>
#include <set>
#include <string>

namespace pelorin {

class LocalGatewayInitializationAdoption : public LocalGatewayInitializationPart {
public:
    using LocalGatewayInitializationPart::LocalGatewayInitializationPart;

    // Gives a state directory handed over by a transfer a published reservation of its own, pinning
    // what it found; writes nothing in the state directory. With a reservation already there only
    // the rotation-support check runs.
    Result<Done> adoptTransferredInstallation(const Uuid& transferID, const TransferredFiles& transferred,
                                              const StillAuthorized& stillAuthorized) const;
    // How the transferred owner credential stands, for the transfer status. Never fails: nothing
    // when it cannot be told.
    std::optional<CompanionTransferOwnerKey> transferredOwnerKey(const TransferredFiles& transferred,
                                                                 const std::set<std::string>& rotations,
                                                                 const StillAuthorized& stillAuthorized) const;
};

} // namespace pelorin
