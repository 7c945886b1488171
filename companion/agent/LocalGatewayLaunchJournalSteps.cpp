#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using LaunchScope = LocalGatewayLaunchJournalOperationScope;
using LaunchSteps = LocalGatewayLaunchJournalSteps;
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
    return LaunchScope::withOperationDirectory(journal, intent, [&](int operation) -> Journal::Result<Journal::Done> {
        if (auto before = stepPredecessorsPublished(operation, predecessors); !before)
            return before;
        auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, intent);
        if (!records)
            return Unexpected{records.error()};
        (*records).*slot = record;
        if (auto valid = LocalGatewayLaunchJournalRecordSet::validateLaunchRecords(*records, intent); !valid)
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

Journal::Result<Journal::Done> LaunchSteps::recordFirstSpawnAttempt(const Journal::SpawnAttempt& attempt,
                                                                    const Journal::Intent& intent, int operation) const
{
    const auto bytes = Journal::encode(attempt);
    if (!bytes)
        return Unexpected{bytes.error()};
    const auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, intent);
    if (!records)
        return Unexpected{records.error()};
    // At most one spawn per launch, even one that looks just the same.
    if (records->attempt)
        return Unexpected{Failure::occupied};

    const auto custodyBytes = Journal::read(operation, std::string(Journal::Custody::fileName));
    if (!custodyBytes)
        return Unexpected{custodyBytes.error()};
    if (!*custodyBytes)
        return Unexpected{Failure::held};
    const auto custody = Journal::decodeCustody(**custodyBytes, intent);
    if (!custody)
        return Unexpected{custody.error()};
    if (auto lifetime = LocalGatewayLaunchJournalAdmission::verifyLifetime(custody->snapshot, operation); !lifetime)
        return lifetime;

    Journal::LaunchRecords first;
    first.attempt = attempt;
    if (auto valid = LocalGatewayLaunchJournalRecordSet::validateLaunchRecords(first, intent); !valid)
        return valid;
    return journal_.publish(*bytes, operation, std::string(Journal::SpawnAttempt::fileName));
}

Journal::Result<Journal::Done> LaunchSteps::recordPreparedChild(const Journal::ChildPrepared& prepared,
                                                                const Journal::Intent& intent) const
{
    return recordLaunchStep(journal_, prepared, intent, &Journal::LaunchRecords::prepared,
                            {Journal::SpawnAttempt::fileName});
}

Journal::Result<Journal::Done> LaunchSteps::recordExecutionGate(const Journal::ExecutionGate& gate,
                                                                const Journal::Intent& intent) const
{
    return recordLaunchStep(journal_, gate, intent, &Journal::LaunchRecords::gate,
                            {Journal::SpawnAttempt::fileName, Journal::ChildPrepared::fileName});
}

Journal::Result<Journal::Done> LaunchSteps::recordNodeReady(
    const Journal::NodeReady& ready, const Journal::Intent& intent,
    const std::function<Journal::Result<Journal::Done>()>& check) const
{
    if (auto valid = Journal::validate(intent); !valid)
        return valid;
    const auto bytes = Journal::encode(ready);
    if (!bytes)
        return Unexpected{bytes.error()};
    return LaunchScope::withOperationDirectory(journal_, intent, [&](int operation) -> Journal::Result<Journal::Done> {
        if (auto before = stepPredecessorsPublished(
                operation,
                {Journal::SpawnAttempt::fileName, Journal::ChildPrepared::fileName, Journal::ExecutionGate::fileName});
            !before)
            return before;
        auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, intent);
        if (!records)
            return Unexpected{records.error()};
        // A child that ended before it was seen ready can no longer be recorded as ready.
        if (records->exit && !records->ready)
            return Unexpected{Failure::held};
        if (records->ready && *records->ready != ready)
            return Unexpected{Failure::conflict};
        records->ready = ready;
        if (auto valid = LocalGatewayLaunchJournalRecordSet::validateLaunchRecords(*records, intent); !valid)
            return valid;

        // The caller's check on both sides: the record is reported written only while it holds.
        if (auto before = check ? check() : stepDone(); !before)
            return before;
        const std::string name(Journal::NodeReady::fileName);
        if (auto published = journal_.publish(*bytes, operation, name); !published)
            return published;
        const auto again = Journal::read(operation, name);
        if (!again)
            return Unexpected{again.error()};
        if (!*again || **again != *bytes)
            return Unexpected{Failure::held};
        return check ? check() : stepDone();
    });
}

Journal::Result<Journal::Done> LaunchSteps::recordChildExit(const Journal::ChildExit& exit,
                                                            const Journal::Intent& intent) const
{
    return recordLaunchStep(journal_, exit, intent, &Journal::LaunchRecords::exit, {Journal::SpawnAttempt::fileName});
}

Journal::Result<Journal::LaunchRecords> LaunchSteps::readLaunchRecords(const Journal::Intent& intent) const
{
    if (auto valid = Journal::validate(intent); !valid)
        return Unexpected{valid.error()};
    return LaunchScope::withOperationDirectory(
        journal_, intent, [&](int operation) -> Journal::Result<Journal::LaunchRecords> {
            auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, intent);
            if (!records)
                return records;
            // Node ready stays as it is found: only its writer's check may publish it.
            if (auto again = stepPublishAgain(journal_, operation, records->attempt); !again)
                return Unexpected{again.error()};
            if (auto again = stepPublishAgain(journal_, operation, records->prepared); !again)
                return Unexpected{again.error()};
            if (auto again = stepPublishAgain(journal_, operation, records->gate); !again)
                return Unexpected{again.error()};
            if (auto again = stepPublishAgain(journal_, operation, records->exit); !again)
                return Unexpected{again.error()};
            return records;
        });
}

} // namespace pelorin
