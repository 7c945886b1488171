#pragma once

// A generation of the state directory comes into being whole: built under a hidden staging name,
// flushed, and renamed to its final name without replacing anything.

#include "companion/agent/LocalGatewayColdTransferJournalPart.h"

#include <functional>
#include <string>

namespace pelorin {

class LocalGatewayColdTransferJournalStaging : public LocalGatewayColdTransferJournalPart {
public:
    using LocalGatewayColdTransferJournalPart::LocalGatewayColdTransferJournalPart;

    // Makes generations/<ID> whole or not at all, `fill` given the empty staging folder; occupied
    // when the generation exists already.
    Result<Done> stageGeneration(const Uuid& generationID, const std::function<Result<Done>(int folder)>& fill) const;
    // "." + the id's upper-case text + ".staging".
    static std::string stagingName(const Uuid& generationID);
};

} // namespace pelorin
