#pragma once

// What every part of the transfer journal that works through a journal shares: the journal's
// names it speaks in and the journal itself.

#include "companion/agent/LocalGatewayColdTransferJournal.h"

namespace pelorin {

class LocalGatewayColdTransferJournalPart {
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
    explicit LocalGatewayColdTransferJournalPart(const Journal& journal) : journal_(journal) {}

protected:
    const Journal& journal_;
};

} // namespace pelorin
