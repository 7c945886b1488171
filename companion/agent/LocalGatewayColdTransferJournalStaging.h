#pragma once

// A generation of the state directory comes into being whole: built under a hidden staging name,
// flushed, and renamed to its final name without replacing anything.

#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <functional>
#include <string>

namespace pelorin {

class LocalGatewayColdTransferJournalStaging {
public:
    using Journal = LocalGatewayColdTransferJournal;
    using Chain = Journal::Chain;
    using Checkpoint = Journal::Checkpoint;
    using Done = Journal::Done;
    using Files = Journal::Files;
    template <class T>
    using Result = Journal::Result<T>;

    // Writes through `journal`, which must outlive this.
    explicit LocalGatewayColdTransferJournalStaging(const Journal& journal) : journal_(journal) {}

    // Makes generations/<ID> whole or not at all, `fill` given the empty staging folder; occupied
    // when the generation exists already.
    Result<Done> stageGeneration(const Uuid& generationID, const std::function<Result<Done>(int folder)>& fill) const;
    // "." + the id's upper-case text + ".staging".
    static std::string stagingName(const Uuid& generationID);

private:
    const Journal& journal_;
};

} // namespace pelorin
