#pragma once

// The transfer owner's status: what the journal, the launch journal, the fixed service and the
// current boot say now, read afresh on every call.

#include "companion/agent/LocalGatewayColdTransferOwnerPart.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace pelorin {

class LocalGatewayColdTransferOwnerStatus : public LocalGatewayColdTransferOwnerPart {
public:
    using LocalGatewayColdTransferOwnerPart::LocalGatewayColdTransferOwnerPart;

    // The status on the turn the caller holds.
    Result<Status> inspect(std::optional<BlockedReason> blocked);
    Fixed observeFixed();
    // Why the fixed service is not cold against the unit file an intent recorded; none when it is.
    static std::optional<BlockedReason> coldRefusal(const LocalGatewayFixedService::PlistObservation& recorded,
                                                    const Fixed& fixed);
    // The identity-file digests of a kept generation.
    Result<LocalGatewayInitialization::TransferredFiles> preservedFiles(const Uuid& generationID);
    std::optional<OwnerKey> transferredOwnerKey(const Uuid& transferID);
    // At most retainedLimit, in listing order.
    Result<std::vector<Uuid>> retainedNativeGenerations();
    static constexpr std::size_t retainedLimit = 64;
};

} // namespace pelorin
