#pragma once

// The step records of one launch as one value: spawn attempt, prepared child, execution gate,
// node ready and child exit, each naming the ones before it by digest text. Reading them from an
// operation directory and the rule of which may stand together.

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

// Reading the step records from an operation directory, and the rule of which may stand together.
struct LocalGatewayLaunchJournalRecordSet {
    using Journal = LocalGatewayLaunchJournal;

    // A record under its final name or its pending form, never both (held); nothing when neither
    // exists.
    template <class R>
    static Journal::Result<std::optional<R>> readFinalOrPending(int directory, const std::string& name);
    // The five step records of an operation directory, a pending form counting as present,
    // validated as one chain; with a spawn attempt, a published custody.json of the intent.
    static Journal::Result<Journal::LaunchRecords> launchRecords(int operation, const Journal::Intent& intent);
    // Which records may stand together, and that each names the ones before it.
    static Journal::Result<Journal::Done> validateLaunchRecords(const Journal::LaunchRecords& records,
                                                                const Journal::Intent& intent);
};

template <class R>
LocalGatewayLaunchJournal::Result<std::optional<R>>
LocalGatewayLaunchJournalRecordSet::readFinalOrPending(int directory, const std::string& name)
{
    const auto published = Journal::read(directory, name);
    if (!published)
        return Unexpected{published.error()};
    const auto pending = Journal::read(directory, Journal::pendingName(name));
    if (!pending)
        return Unexpected{pending.error()};
    if (*published && *pending)
        return Unexpected{Journal::Failure::held};
    const std::optional<std::string>& bytes = *published ? *published : *pending;
    if (!bytes)
        return std::optional<R>{};
    auto record = Journal::decode<R>(*bytes);
    if (!record)
        return Unexpected{record.error()};
    return std::optional<R>{std::move(*record)};
}

} // namespace pelorin
