#pragma once

// Bringing a transfer operation to rest: settlement completes what an interrupted admission or step
// left, the archive ends an operation whose terminal step is durable; and the opening of a stored
// generation.

#include "companion/agent/LocalGatewayColdTransferJournal.h"

namespace pelorin {

class LocalGatewayColdTransferJournalSettlement {
public:
    using Journal = LocalGatewayColdTransferJournal;
    using Active = Journal::Active;
    using Admission = Journal::Admission;
    using Chain = Journal::Chain;
    using Checkpoint = Journal::Checkpoint;
    using Done = Journal::Done;
    using Failure = Journal::Failure;
    using Files = Journal::Files;
    using Inspection = Journal::Inspection;
    using Intent = Journal::Intent;
    using Kind = Journal::Kind;
    using Latest = Journal::Latest;
    using Receipt = Journal::Receipt;
    using ReceiptFiles = Journal::ReceiptFiles;
    using State = Journal::State;
    using Step = Journal::Step;
    template <class T>
    using Result = Journal::Result<T>;

    // Works through `journal`, which must outlive this.
    explicit LocalGatewayColdTransferJournalSettlement(const Journal& journal) : journal_(journal) {}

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

private:
    const Journal& journal_;
};

} // namespace pelorin
