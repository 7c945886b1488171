#pragma once

// The step records of one launch as one value: spawn attempt, prepared child, execution gate,
// node ready and child exit, each naming the ones before it by digest text. Reading them from an
// operation directory and the rule of which may stand together are journal members
// (LocalGatewayLaunchJournalRecordSet.cpp).

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <optional>

namespace pelorin {

struct LocalGatewayLaunchJournal::LaunchRecords {
    // A record found only in its pending form counts as present.
    std::optional<SpawnAttempt> attempt;
    std::optional<ChildPrepared> prepared;
    std::optional<ExecutionGate> gate;
    std::optional<NodeReady> ready;
    std::optional<ChildExit> exit;

    bool operator==(const LaunchRecords&) const = default;

    // A process of the intent's user in the intent's boot session, with a start time and an
    // executable path that could be real.
    static bool sameUserAndBoot(const LocalGatewayProcessIdentity::Snapshot& process, const Intent& intent);
};

} // namespace pelorin
