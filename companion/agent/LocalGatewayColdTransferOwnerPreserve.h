#pragma once

// Keeping the state directory as a generation and writing one back, each step's receipt recorded.

#include "companion/agent/LocalGatewayColdTransferOwnerPart.h"

#include <string>

namespace pelorin {

class LocalGatewayColdTransferOwnerPreserve : public LocalGatewayColdTransferOwnerPart {
public:
    using LocalGatewayColdTransferOwnerPart::LocalGatewayColdTransferOwnerPart;

    // The state directory kept as generation `generationID`, its receipt `step` recorded; the
    // manifest's digest.
    Result<std::string> preserve(const Uuid& generationID, Step step, const Journal::Inspection& inspection,
                                 const Journal::Intent& intent, const Identity& identity,
                                 const StillAuthorized& stillAuthorized);
    // Generation `from` written back over the state directory, checked against the generation
    // `preserved` just kept of it; receipt `step` records `from` and the written manifest's digest.
    Result<Done> writeBack(const Uuid& from, const Uuid& preserved, Step step, const Journal::Intent& intent,
                           const Identity& identity, const StillAuthorized& stillAuthorized);
};

} // namespace pelorin
