#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

#include "companion/agent/LocalGatewayLaunchJournalStorage.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;

Journal::Result<Journal::Done> stepDone() { return Journal::Done{}; }

// A step builds only on steps that were published; a pending one waits for a reader to finish it.
Journal::Result<Journal::Done> stepPredecessorsPublished(int operation, std::initializer_list<std::string_view> names)
{
    for (const std::string_view name : names) {
        const auto bytes = Journal::read(operation, std::string(name));
        if (!bytes)
            return Unexpected{bytes.error()};
        if (!*bytes)
            return Unexpected{Failure::held};
    }
    return stepDone();
}

// The record in its own slot beside the others as they were read, validated, then published.
template <class R>
Journal::Result<Journal::Done> recordLaunchStep(const Journal& journal, const R& record,
                                                const Journal::Intent& intent,
                                                std::optional<R> Journal::LaunchRecords::*slot,
                                                std::initializer_list<std::string_view> predecessors)
{
    if (auto valid = Journal::validate(intent); !valid)
        return valid;
    const auto bytes = Journal::encode(record);
    if (!bytes)
        return Unexpected{bytes.error()};
    return journal.withOperationDirectory(intent, [&](int operation) -> Journal::Result<Journal::Done> {
        if (auto before = stepPredecessorsPublished(operation, predecessors); !before)
            return before;
        auto records = Journal::launchRecords(operation, intent);
        if (!records)
            return Unexpected{records.error()};
        (*records).*slot = record;
        if (auto valid = Journal::validateLaunchRecords(*records, intent); !valid)
            return valid;
        return journal.publish(*bytes, operation, std::string(R::fileName));
    });
}

// Publishing a present record again: a no-op when it is published, the finish when it is pending.
template <class R>
Journal::Result<Journal::Done> stepPublishAgain(const Journal& journal, int operation, const std::optional<R>& record)
{
    if (!record)
        return stepDone();
    const auto bytes = Journal::encode(*record);
    if (!bytes)
        return Unexpected{bytes.error()};
    return journal.publish(*bytes, operation, std::string(R::fileName));
}

} // namespace

Journal::Result<Journal::Done> Journal::recordFirstSpawnAttempt(const SpawnAttempt& attempt, const Intent& intent,
                                                               int operation) const
{
    const auto bytes = encode(attempt);
    if (!bytes)
        return Unexpected{bytes.error()};
    const auto records = launchRecords(operation, intent);
    if (!records)
        return Unexpected{records.error()};
    // At most one spawn per launch, even one that looks just the same.
    if (records->attempt)
        return Unexpected{Failure::occupied};

    const auto custodyBytes = read(operation, std::string(Custody::fileName));
    if (!custodyBytes)
        return Unexpected{custodyBytes.error()};
    if (!*custodyBytes)
        return Unexpected{Failure::held};
    const auto custody = decodeCustody(**custodyBytes, intent);
    if (!custody)
        return Unexpected{custody.error()};
    if (auto lifetime = verifyLifetime(custody->snapshot, operation); !lifetime)
        return lifetime;

    LaunchRecords first;
    first.attempt = attempt;
    if (auto valid = validateLaunchRecords(first, intent); !valid)
        return valid;
    return publish(*bytes, operation, std::string(SpawnAttempt::fileName));
}

Journal::Result<Journal::Done> Journal::recordPreparedChild(const ChildPrepared& prepared, const Intent& intent) const
{
    return recordLaunchStep(*this, prepared, intent, &LaunchRecords::prepared, {SpawnAttempt::fileName});
}

Journal::Result<Journal::Done> Journal::recordExecutionGate(const ExecutionGate& gate, const Intent& intent) const
{
    return recordLaunchStep(*this, gate, intent, &LaunchRecords::gate,
                            {SpawnAttempt::fileName, ChildPrepared::fileName});
}

Journal::Result<Journal::Done> Journal::recordNodeReady(const NodeReady& ready, const Intent& intent,
                                                       const std::function<Result<Done>()>& check) const
{
    if (auto valid = validate(intent); !valid)
        return valid;
    const auto bytes = encode(ready);
    if (!bytes)
        return Unexpected{bytes.error()};
    return withOperationDirectory(intent, [&](int operation) -> Result<Done> {
        if (auto before = stepPredecessorsPublished(operation,
                                           {SpawnAttempt::fileName, ChildPrepared::fileName, ExecutionGate::fileName});
            !before)
            return before;
        auto records = launchRecords(operation, intent);
        if (!records)
            return Unexpected{records.error()};
        // A child that ended before it was seen ready can no longer be recorded as ready.
        if (records->exit && !records->ready)
            return Unexpected{Failure::held};
        if (records->ready && *records->ready != ready)
            return Unexpected{Failure::conflict};
        records->ready = ready;
        if (auto valid = validateLaunchRecords(*records, intent); !valid)
            return valid;

        // The caller's check on both sides: the record is reported written only while it holds.
        if (auto before = check ? check() : stepDone(); !before)
            return before;
        const std::string name(NodeReady::fileName);
        if (auto published = publish(*bytes, operation, name); !published)
            return published;
        const auto again = read(operation, name);
        if (!again)
            return Unexpected{again.error()};
        if (!*again || **again != *bytes)
            return Unexpected{Failure::held};
        return check ? check() : stepDone();
    });
}

Journal::Result<Journal::Done> Journal::recordChildExit(const ChildExit& exit, const Intent& intent) const
{
    return recordLaunchStep(*this, exit, intent, &LaunchRecords::exit, {SpawnAttempt::fileName});
}

Journal::Result<Journal::LaunchRecords> Journal::readLaunchRecords(const Intent& intent) const
{
    if (auto valid = validate(intent); !valid)
        return Unexpected{valid.error()};
    return withOperationDirectory(intent, [&](int operation) -> Result<LaunchRecords> {
        auto records = launchRecords(operation, intent);
        if (!records)
            return records;
        // Node ready stays as it is found: only its writer's check may publish it.
        if (auto again = stepPublishAgain(*this, operation, records->attempt); !again)
            return Unexpected{again.error()};
        if (auto again = stepPublishAgain(*this, operation, records->prepared); !again)
            return Unexpected{again.error()};
        if (auto again = stepPublishAgain(*this, operation, records->gate); !again)
            return Unexpected{again.error()};
        if (auto again = stepPublishAgain(*this, operation, records->exit); !again)
            return Unexpected{again.error()};
        return records;
    });
}

} // namespace pelorin
