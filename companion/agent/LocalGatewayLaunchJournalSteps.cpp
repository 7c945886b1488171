/*
 * Writes the launch's step records into the operation folder, each only once the steps it builds
 * on are published. Prepared child, execution gate and child exit share one path,
 * `recordLaunchStep`: intent and bytes are checked first, then the folder's scope is entered, the
 * predecessors and the whole record set are checked, and the record is published. The spawn
 * attempt is recorded inside a scope its caller already holds, and node ready has a path of its
 * own because a caller's check surrounds it. `readLaunchRecords` also writes: it finishes pending
 * records, which the later steps would otherwise refuse to build on.
 */
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace pelorin {

namespace {

using Failure = LocalGatewayLaunchJournal::Failure;

// Success as a full Result, so that both arms of `check ? check() : stepDone()` have the same
// type.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> stepDone()
{
    return LocalGatewayLaunchJournal::Done{};
}

// A step builds only on steps that were published; a pending one waits for a reader to finish it.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
stepPredecessorsPublished(int operation, std::initializer_list<std::string_view> names)
{
    // Each name is the published one, and the first that is absent ends the loop with `held`. With
    // the attempt published and the prepared child missing, a gate is refused at the second name.
    for (const std::string_view name : names) {
        const auto bytes = LocalGatewayLaunchJournal::read(operation, std::string(name));
        if (!bytes)
            return Unexpected{bytes.error()};
        if (!*bytes)
            return Unexpected{Failure::held};
    }
    return stepDone();
}

// The record in its own slot beside the others as they were read, validated, then published.
template <class R>
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
recordLaunchStep(const LocalGatewayLaunchJournal& journal, const R& record,
                 const LocalGatewayLaunchJournal::Intent& intent,
                 std::optional<R> LocalGatewayLaunchJournal::LaunchRecords::*slot,
                 std::initializer_list<std::string_view> predecessors)
{
    // The intent and the encoding need nothing from disk, so a bad one is refused before the
    // journal is opened.
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return valid;
    const auto bytes = LocalGatewayLaunchJournal::encode(record);
    if (!bytes)
        return Unexpected{bytes.error()};
    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal, intent, [&](int operation) -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> {
            // Asked inside the scope, so that the answer still holds when the record is published
            // below.
            if (auto before = stepPredecessorsPublished(operation, predecessors); !before)
                return before;
            // The new record replaces one of its kind in this copy only; the validation then
            // judges it together with the other steps as they stand on disk.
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
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
stepPublishAgain(const LocalGatewayLaunchJournal& journal, int operation, const std::optional<R>& record)
{
    // Steps the launch has not reached count as done: with only an attempt recorded, the calls for
    // prepared, gate and exit write nothing.
    if (!record)
        return stepDone();
    // Encoded again from the decoded record; this relies on the encoding being canonical, so that
    // the bytes equal those already stored.
    const auto bytes = LocalGatewayLaunchJournal::encode(*record);
    if (!bytes)
        return Unexpected{bytes.error()};
    return journal.publish(*bytes, operation, std::string(R::fileName));
}

} // namespace

// Takes no scope itself: `operation` must be the folder opened by `withOperationDirectory`, with
// the journal lock held. `withFirstSpawnAttempt` spawns only after this succeeds, so any failure
// here means that no child was started.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalSteps::recordFirstSpawnAttempt(const LocalGatewayLaunchJournal::SpawnAttempt& attempt,
                                                        const LocalGatewayLaunchJournal::Intent& intent,
                                                        int operation) const
{
    const auto bytes = LocalGatewayLaunchJournal::encode(attempt);
    if (!bytes)
        return Unexpected{bytes.error()};
    // Pending records are among these, so even an attempt cut off before it was published rules
    // out a second spawn.
    const auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, intent);
    if (!records)
        return Unexpected{records.error()};
    // At most one spawn per launch, even one that looks just the same.
    if (records->attempt)
        return Unexpected{Failure::occupied};

    // The child is to inherit the lifetime lock, so the lock the custody names must still verify
    // against this folder before an attempt is announced.
    const auto custody = LocalGatewayLaunchJournal::readCustody(operation, intent);
    if (!custody)
        return Unexpected{custody.error()};
    if (auto lifetime = LocalGatewayLaunchJournalAdmission::verifyLifetime(custody->snapshot, operation); !lifetime)
        return lifetime;

    // A set with the attempt alone, because no other step can come first: prepared, gate, ready
    // and exit all require a published attempt.
    LocalGatewayLaunchJournal::LaunchRecords first;
    first.attempt = attempt;
    if (auto valid = LocalGatewayLaunchJournalRecordSet::validateLaunchRecords(first, intent); !valid)
        return valid;
    return journal_.publish(*bytes, operation, std::string(LocalGatewayLaunchJournal::SpawnAttempt::fileName));
}

// Needs only the attempt before it; while that is pending the result is `held`, until
// `readLaunchRecords` has finished it.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalSteps::recordPreparedChild(const LocalGatewayLaunchJournal::ChildPrepared& prepared,
                                                    const LocalGatewayLaunchJournal::Intent& intent) const
{
    return recordLaunchStep(journal_, prepared, intent, &LocalGatewayLaunchJournal::LaunchRecords::prepared,
                            {LocalGatewayLaunchJournal::SpawnAttempt::fileName});
}

// The gate cites the prepared record by digest, so that record must be published first and not
// merely pending.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalSteps::recordExecutionGate(const LocalGatewayLaunchJournal::ExecutionGate& gate,
                                                    const LocalGatewayLaunchJournal::Intent& intent) const
{
    return recordLaunchStep(
        journal_, gate, intent, &LocalGatewayLaunchJournal::LaunchRecords::gate,
        {LocalGatewayLaunchJournal::SpawnAttempt::fileName, LocalGatewayLaunchJournal::ChildPrepared::fileName});
}

// Does not use `recordLaunchStep`, since it must also refuse a late or differing record and run
// `check` on both sides of the publication. Both runs happen under the journal lock, so `check`
// must not use the journal itself.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> LocalGatewayLaunchJournalSteps::recordNodeReady(
    const LocalGatewayLaunchJournal::NodeReady& ready, const LocalGatewayLaunchJournal::Intent& intent,
    const std::function<LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>()>& check) const
{
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return valid;
    const auto bytes = LocalGatewayLaunchJournal::encode(ready);
    if (!bytes)
        return Unexpected{bytes.error()};
    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal_, intent, [&](int operation) -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> {
            if (auto before = stepPredecessorsPublished(operation,
                                                        {LocalGatewayLaunchJournal::SpawnAttempt::fileName,
                                                         LocalGatewayLaunchJournal::ChildPrepared::fileName,
                                                         LocalGatewayLaunchJournal::ExecutionGate::fileName});
                !before)
                return before;
            // Only an exit without a ready record blocks this step. If both are there, the child
            // was seen ready before it ended, and the same ready record may be presented again.
            auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, intent);
            if (!records)
                return Unexpected{records.error()};
            // A child that ended before it was seen ready can no longer be recorded as ready.
            if (records->exit && !records->ready)
                return Unexpected{Failure::held};
            // An identical record goes on through the same checks and is published again, which
            // finishes one that was left pending.
            if (records->ready && *records->ready != ready)
                return Unexpected{Failure::conflict};
            records->ready = ready;
            // Validated ahead of `check`, so that the caller's check is the last thing asked
            // before the write.
            if (auto valid = LocalGatewayLaunchJournalRecordSet::validateLaunchRecords(*records, intent); !valid)
                return valid;

            // The caller's check on both sides: the record is reported written only while it holds.
            if (auto before = check ? check() : stepDone(); !before)
                return before;
            const std::string name(LocalGatewayLaunchJournal::NodeReady::fileName);
            if (auto published = journal_.publish(*bytes, operation, name); !published)
                return published;
            // Read back under its published name: success needs the very bytes that were encoded,
            // and a missing or differing file gives `held`.
            const auto again = LocalGatewayLaunchJournal::read(operation, name);
            if (!again)
                return Unexpected{again.error()};
            if (!*again || **again != *bytes)
                return Unexpected{Failure::held};
            // A failure here is returned although the record is already published; nothing takes
            // it back.
            return check ? check() : stepDone();
        });
}

// Asks only for the attempt, because a child may end at any point after its spawn, even before it
// prepared or saw a gate.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalSteps::recordChildExit(const LocalGatewayLaunchJournal::ChildExit& exit,
                                                const LocalGatewayLaunchJournal::Intent& intent) const
{
    return recordLaunchStep(journal_, exit, intent, &LocalGatewayLaunchJournal::LaunchRecords::exit,
                            {LocalGatewayLaunchJournal::SpawnAttempt::fileName});
}

// Run this before a step whose predecessor may have been cut off: `stepPredecessorsPublished`
// never finishes a pending record, it only answers `held`.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::LaunchRecords>
LocalGatewayLaunchJournalSteps::readLaunchRecords(const LocalGatewayLaunchJournal::Intent& intent) const
{
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal_, intent,
        [&](int operation) -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::LaunchRecords> {
            auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, intent);
            if (!records)
                return records;
            // Node ready stays as it is found: only its writer's check may publish it.
            if (auto again = stepPublishAgain(journal_, operation, records->attempt); !again)
                return Unexpected{again.error()};
            // The order follows the steps: if publishing the gate fails, the attempt and the
            // prepared child it builds on are already published.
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
