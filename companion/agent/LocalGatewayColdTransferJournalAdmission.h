#pragma once

// Admitting a transfer operation and publishing the receipt of each of its steps.

#include "companion/agent/LocalGatewayColdTransferJournal.h"

namespace pelorin {

class LocalGatewayColdTransferJournalAdmission {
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
    explicit LocalGatewayColdTransferJournalAdmission(const Journal& journal) : journal_(journal) {}

    // Makes `intent` the live operation: "active.json", operations/<ID>/, "intent.json". The
    // identical intent again finishes or confirms an earlier admission.
    Result<Admission> admit(const Intent& intent) const;
    // Publishes the receipt of one step of the live operation of `intent`.
    Result<Done> record(const Receipt& receipt, const Intent& intent) const;
    // Removes a pending active copy that is not complete JSON; held for one that is.
    Result<Done> discardTornReservation(int root) const;

private:
    const Journal& journal_;
};

} // namespace pelorin
