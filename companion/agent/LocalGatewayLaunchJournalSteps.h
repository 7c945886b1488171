#pragma once

// The launch's step records after admission: spawn attempt, prepared child, execution gate, node
// ready and child exit. Every writer runs in the operation folder's scope and measures the new
// record against those already there before it publishes it.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"
#include "companion/agent/LocalGatewayLaunchJournalStorage.h"

namespace pelorin {

template <class Body>
auto LocalGatewayLaunchJournal::withFirstSpawnAttempt(const SpawnAttempt& attempt, const Intent& intent,
                                                      Body body) const -> decltype(body(0))
{
    // A record that cannot be written is refused before the journal is opened.
    if (auto bytes = encode(attempt); !bytes)
        return Unexpected{bytes.error()};
    return withOperationDirectory(intent, [&](int operation) -> decltype(body(0)) {
        if (auto recorded = recordFirstSpawnAttempt(attempt, intent, operation); !recorded)
            return Unexpected{recorded.error()};
        // Still under the lock: nobody reads the journal between the record and the spawn.
        return body(operation);
    });
}

} // namespace pelorin
