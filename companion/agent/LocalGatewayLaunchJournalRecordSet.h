#pragma once

// The step records of one launch as one value: spawn attempt, prepared child, execution gate,
// node ready and child exit, each naming the ones before it by digest text. Reading them from an
// operation directory and the rule of which may stand together are journal members
// (LocalGatewayLaunchJournalRecordSet.cpp).

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <optional>
#include <string>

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

template <class R>
LocalGatewayLaunchJournal::Result<std::optional<R>> LocalGatewayLaunchJournal::readFinalOrPending(int directory,
                                                                                              const std::string& name)
{
    const auto published = read(directory, name);
    if (!published)
        return Unexpected{published.error()};
    const auto pending = read(directory, pendingName(name));
    if (!pending)
        return Unexpected{pending.error()};
    if (*published && *pending)
        return Unexpected{Failure::held};
    const std::optional<std::string>& bytes = *published ? *published : *pending;
    if (!bytes)
        return std::optional<R>{};
    auto record = decode<R>(*bytes);
    if (!record)
        return Unexpected{record.error()};
    return std::optional<R>{std::move(*record)};
}

} // namespace pelorin
