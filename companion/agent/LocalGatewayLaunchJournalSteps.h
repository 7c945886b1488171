#pragma once

// The launch's step records after admission: spawn attempt, prepared child, execution gate, node
// ready and child exit. Every writer runs in the operation folder's scope and measures the new
// record against those already there before it publishes it.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"

#include <functional>

namespace pelorin {

class LocalGatewayLaunchJournalSteps {
public:
    using Journal = LocalGatewayLaunchJournal;

    // Writes through `journal`, which must outlive this.
    explicit LocalGatewayLaunchJournalSteps(const Journal& journal) : journal_(journal) {}

    // Records the spawn attempt, once per launch, and runs `body(int operationDirectory)`
    // (returning a Result) while the journal lock is still held: the spawn itself.
    template <class Body>
    auto withFirstSpawnAttempt(const Journal::SpawnAttempt& attempt, const Journal::Intent& intent, Body body) const
        -> decltype(body(0));
    Journal::Result<Journal::Done> recordPreparedChild(const Journal::ChildPrepared& prepared,
                                                       const Journal::Intent& intent) const;
    Journal::Result<Journal::Done> recordExecutionGate(const Journal::ExecutionGate& gate,
                                                       const Journal::Intent& intent) const;
    // `check` runs before and after node-ready.json is published; its failure is the result. A
    // caller with an error of its own keeps it beside the check and reports that.
    Journal::Result<Journal::Done> recordNodeReady(const Journal::NodeReady& ready, const Journal::Intent& intent,
                                                   const std::function<Journal::Result<Journal::Done>()>& check) const;
    Journal::Result<Journal::Done> recordChildExit(const Journal::ChildExit& exit, const Journal::Intent& intent) const;
    // The step records, after publishing again every one but node ready found only pending.
    Journal::Result<Journal::LaunchRecords> readLaunchRecords(const Journal::Intent& intent) const;
    // The record half of withFirstSpawnAttempt, inside the operation folder's scope.
    Journal::Result<Journal::Done> recordFirstSpawnAttempt(const Journal::SpawnAttempt& attempt,
                                                           const Journal::Intent& intent, int operation) const;

private:
    const Journal& journal_;
};

template <class Body>
auto LocalGatewayLaunchJournalSteps::withFirstSpawnAttempt(const Journal::SpawnAttempt& attempt,
                                                           const Journal::Intent& intent, Body body) const
    -> decltype(body(0))
{
    // A record that cannot be written is refused before the journal is opened.
    if (auto bytes = Journal::encode(attempt); !bytes)
        return Unexpected{bytes.error()};
    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal_, intent, [&](int operation) -> decltype(body(0)) {
            if (auto recorded = recordFirstSpawnAttempt(attempt, intent, operation); !recorded)
                return Unexpected{recorded.error()};
            // Still under the lock: nobody reads the journal between the record and the spawn.
            return body(operation);
        });
}

} // namespace pelorin
