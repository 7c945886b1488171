#pragma once

// Bringing a transfer operation to rest: settlement completes what an interrupted admission or step
// left, the archive ends an operation whose terminal step is durable; and the opening of a stored
// generation.

#include "companion/agent/LocalGatewayColdTransferJournalPart.h"

namespace pelorin {

class LocalGatewayColdTransferJournalSettlement : public LocalGatewayColdTransferJournalPart {
public:
    using LocalGatewayColdTransferJournalPart::LocalGatewayColdTransferJournalPart;

    // Completes an interrupted admission or step of `intent`: the active record, the directory,
    // the intent file, and at most one pending receipt (removed when empty, else published when
    // acceptable).
    Result<Done> settle(const Intent& intent) const;
    // Ends an operation whose terminal step is durable: moves its directory into "archive",
    // replaces "latest.json", removes "active.json".
    Result<Done> archive(const Intent& intent, bool finished) const;
    // generations/<ID>, complete, after its own walk and under its own lock.
    Result<UniqueFd> openGeneration(const Uuid& generationID) const;
    // The same inside a root the caller has walked and holds the lock of.
    static Result<UniqueFd> openGeneration(int root, const Uuid& generationID);
};

} // namespace pelorin
