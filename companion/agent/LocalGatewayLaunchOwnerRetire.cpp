// Retiring a launch that has ended. The request is checked against the journal, which says how far
// an earlier identical request got; the lifetime lock is taken and the launch's session found empty
// to prove no process of the launch is left; then the record of why it is over, the socket file
// removed, the operation archived and the owner's memory of it forgotten. Each step may run again
// after an interruption at any point; nothing is rolled back, and nothing waits or retries.

#include "companion/agent/LocalGatewayLaunchOwnerRetire.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"
#include "companion/agent/LocalGatewayLaunchOwnerInspect.h"
#include "companion/agent/LocalGatewayLaunchOwnerStart.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include <set>

#include <unistd.h>

namespace pelorin {

namespace {

bool malformedRetirement(const LocalGatewayLaunchOwnerRetire::RetirementRequest& request)
{
    return request.retirementID.isZero() || request.originalOperationID.isZero()
        || request.retirementID == request.originalOperationID || request.originalIntentDigest.size() != 64;
}

// Closes the lifetime lock on every way out of the call.
struct HeldLifetime {
    std::shared_ptr<LocalGatewayLifetimeLock> lock;
    ~HeldLifetime()
    {
        if (lock)
            lock->close();
    }
};

} // namespace

LocalGatewayLaunchOwnerRetire::Result<LocalGatewayLaunchOwnerRetire::RetirementOutcome>
LocalGatewayLaunchOwnerRetire::retire(const RetirementRequest& request, const StillAuthorized& stillAuthorized,
                                      const Package::Step& step)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (malformedRetirement(request))
        return Unexpected{Failure::changed};

    const LocalGatewayLaunchJournal journal = site_.journal();
    auto inspection = site_.inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};

    using Kind = LocalGatewayLaunchJournal::Inspection::Kind;
    if (inspection->kind() == Kind::missing || inspection->kind() == Kind::pristine) {
        // A finished retirement replayed: it needs the archive.
        auto chain = journal.walkRoot(false, false);
        if (!chain)
            return Unexpected{chain.error()};
        if (!*chain)
            return Unexpected{LocalGatewayLaunchJournal::Failure::unsafeStorage};
        auto archived = journal.archivedRetirement(request.originalOperationID);
        if (!archived)
            return Unexpected{archived.error()};
        if (!*archived)
            return Unexpected{Failure::held};
        const LocalGatewayLaunchJournal::Retirement& retirement = **archived;
        if (retirement.retirementID != request.retirementID
            || retirement.intentDigest != request.originalIntentDigest)
            return Unexpected{Failure::changed};
        auto status = LocalGatewayLaunchOwnerInspect(site_).inspect(step);
        if (!status)
            return Unexpected{status.error()};
        return RetirementOutcome{retirement.retirementID, retirement.operationID, retirement.intentDigest,
                                 retirement.disposition, true, std::move(*status)};
    }

    if (const auto* retiring = inspection->retiring()) {
        if (retiring->retirement.retirementID != request.retirementID
            || retiring->intent.operationID != request.originalOperationID
            || retiring->intentDigest != request.originalIntentDigest)
            return Unexpected{Failure::changed};
        return finishRetirement(retiring->retirement, retiring->intent, stillAuthorized, step);
    }

    std::optional<LocalGatewayLaunchJournal::Inspection> current = std::move(*inspection);
    const LocalGatewayLaunchJournal::OriginalInspection* original = current->original();
    const LocalGatewayLaunchJournal::Intent intent = original->intent;
    if (intent.operationID != request.originalOperationID || original->intentDigest != request.originalIntentDigest)
        return Unexpected{Failure::changed};
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto digest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!digest)
        return Unexpected{digest.error()};
    if (*digest != request.originalIntentDigest)
        return Unexpected{Failure::changed};
    // The journal as it is now, which must still hold this very launch.
    const auto inspectAgain = [&]() -> Result<Done> {
        auto again = site_.inspectJournal();
        if (!again)
            return Unexpected{again.error()};
        const auto* still = again->original();
        if (!still || still->intent != intent || still->intentDigest != request.originalIntentDigest)
            return Unexpected{Failure::changed};
        current = std::move(*again);
        original = current->original();
        return Done{};
    };

    // A start that never recorded its spawn attempt handed nothing to a child: what it left half
    // done (its admission, its lifetime lock, its custody) is finished first.
    const auto admissionPending = [&] {
        using Kind = LocalGatewayLaunchJournal::PendingRecord;
        return original->pending.contains(Kind::active) || original->pending.contains(Kind::intent)
            || original->pending.contains(Kind::custody);
    };
    if (!original->records.attempt && !original->retirement && (!original->custody || admissionPending())) {
        if (auto finished = LocalGatewayLaunchOwnerStart(site_).finishUnspawned(intent, stillAuthorized); !finished)
            return Unexpected{finished.error()};
        if (auto again = inspectAgain(); !again)
            return Unexpected{again.error()};
    }

    // Records left half-written belong to a step still under way, except a rotation, a step record
    // (finished once the lifetime lock shows nothing of the launch runs), and this very
    // retirement, which reading it back finishes.
    std::set<LocalGatewayLaunchJournal::PendingRecord> interrupted = original->pending;
    interrupted.erase(LocalGatewayLaunchJournal::PendingRecord::credentialRotation);
    bool stepsPending = false;
    for (const auto kind :
         {LocalGatewayLaunchJournal::PendingRecord::spawnAttempt,
          LocalGatewayLaunchJournal::PendingRecord::preparedChild,
          LocalGatewayLaunchJournal::PendingRecord::executionGate, LocalGatewayLaunchJournal::PendingRecord::childExit})
        stepsPending = interrupted.erase(kind) != 0 || stepsPending;
    if (!interrupted.empty()) {
        const bool ownRetirement = interrupted == std::set{LocalGatewayLaunchJournal::PendingRecord::retirement} &&
            original->retirement && original->retirement->retirementID == request.retirementID &&
            original->retirement->operationID == request.originalOperationID &&
            original->retirement->intentDigest == request.originalIntentDigest;
        if (!ownRetirement)
            return Unexpected{Failure::held};
    }
    if (!original->custody)
        return Unexpected{Failure::held};

    // The agent's own copies must not be what holds the lock.
    site_.closeParentCopies(intent.operationID);
    const auto custody = original->custody;
    auto taken = LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal, intent, [&](int operation) -> Result<std::shared_ptr<LocalGatewayLifetimeLock>> {
            auto lock = LocalGatewayLifetimeLock::make(operation, custody);
            if (!lock)
                return Unexpected{lock.error()};
            return std::move(*lock);
        });
    if (!taken)
        return Unexpected{taken.error()};
    const HeldLifetime held{std::move(*taken)};

    // Nothing of the launch runs now: an exit this agent saw, and the step records a cut left
    // pending, are written out before the retirement cites them.
    const bool exitUnrecorded = !original->records.exit && site_.actualChildExited(intent.operationID);
    if (stepsPending || exitUnrecorded) {
        if (exitUnrecorded) {
            if (auto recordedExit = site_.recordActualExit(intent); !recordedExit)
                return Unexpected{recordedExit.error()};
        } else if (auto records = journal.readLaunchRecords(intent); !records) {
            return Unexpected{records.error()};
        }
        if (auto again = inspectAgain(); !again)
            return Unexpected{again.error()};
    }

    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto settled = dependencies().initialization.settleIfCommitted(*original, stillAuthorized); !settled)
        return Unexpected{settled.error()};
    if (const auto unfinished = original->unfinishedRotation();
        unfinished && dependencies().initialization.forgetCommittedValue)
        dependencies().initialization.forgetCommittedValue(unfinished->rotationID);

    if (!original->retirement) {
        auto retirement = authorizeRetirement(request, intent, *original, *original->custody, stillAuthorized, step);
        if (!retirement)
            return Unexpected{retirement.error()};
        return finishRetirement(*retirement, intent, stillAuthorized, step);
    }
    if (original->retirement->retirementID != request.retirementID)
        return Unexpected{Failure::changed};
    auto recorded = journal.readRetirement(intent);
    if (!recorded)
        return Unexpected{recorded.error()};
    if (!*recorded || **recorded != *original->retirement)
        return Unexpected{Failure::held};
    return finishRetirement(*original->retirement, intent, stillAuthorized, step);
}

LocalGatewayLaunchOwnerRetire::Result<LocalGatewayLaunchJournal::Retirement>
LocalGatewayLaunchOwnerRetire::authorizeRetirement(const RetirementRequest& request,
                                                   const LocalGatewayLaunchJournal::Intent& intent,
                                                   const LocalGatewayLaunchJournal::OriginalInspection& original,
                                                   const LocalGatewayLifetimeLock::Snapshot& custody,
                                                   const StillAuthorized& stillAuthorized, const Package::Step& step)
{
    // Only proves the package and the installation can be read now; compared with nothing.
    auto now = status_.selectionNow(step);
    if (!now)
        return Unexpected{now.error()};
    auto self = status_.selfIdentity(now->first);
    if (!self)
        return Unexpected{self.error()};
    const LocalGatewayLaunchJournal::LaunchRecords& records = original.records;
    const Uuid& currentBoot = self->first.bootID;

    LocalGatewayLaunchJournal::Retirement retirement;
    retirement.retirementID = request.retirementID;
    retirement.operationID = intent.operationID;
    retirement.custody = custody;
    if (records.attempt)
        retirement.socket = records.attempt->socket;
    retirement.retiringHelper = self->first;

    if (currentBoot == intent.bootID) {
        if (const auto child = site_.heldChild(intent.operationID); child && !child->result().isExit())
            return Unexpected{Failure::held};  // this agent's child still runs
        if (records.prepared && status_.seenAlive(records.prepared->child))
            return Unexpected{Failure::held};  // the gateway still runs
        // What the gateway started holds no lifetime lock: the launch's session, group and tree
        // must be empty too.
        if (status_.launchRemains(original))
            return Unexpected{Failure::held};
        // Without an exit record, the lifetime lock the caller holds and the empty session are
        // the proof that nothing of the launch is left.
        if (records.exit) {
            auto exitDigest = LocalGatewayLaunchJournal::digestOf(*records.exit);
            if (!exitDigest)
                return Unexpected{exitDigest.error()};
            retirement.exitDigest = std::move(*exitDigest);
        }
        retirement.disposition = LocalGatewayLaunchJournal::Retirement::Disposition::childExit;
    } else {
        // A restart ended every process of the launch; neither the exit nor the old pid matters.
        retirement.disposition = LocalGatewayLaunchJournal::Retirement::Disposition::bootChange;
        retirement.currentBootID = currentBoot;
    }

    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};
    retirement.intentDigest = std::move(*intentDigest);

    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto recorded = site_.journal().recordRetirement(retirement, intent); !recorded)
        return Unexpected{recorded.error()};
    return retirement;
}

LocalGatewayLaunchOwnerRetire::Result<LocalGatewayLaunchOwnerRetire::RetirementOutcome>
LocalGatewayLaunchOwnerRetire::finishRetirement(const LocalGatewayLaunchJournal::Retirement& retirement,
                                                const LocalGatewayLaunchJournal::Intent& intent,
                                                const StillAuthorized& stillAuthorized, const Package::Step& step)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    // Without a recorded socket, what a cut start may have bound was never handed to a child.
    const auto removed = retirement.socket
                             ? dependencies().retireSocket(site_.state(), *retirement.socket,
                                                           dependencies().synchronize)
                             : dependencies().socketBinding.vacateUnrecorded(site_.state());
    if (!removed)
        return Unexpected{removed.error()};
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    const LocalGatewayLaunchJournal journal = site_.journal();
    if (auto archived = journal.archiveRetiredOriginal(retirement, intent); !archived)
        return Unexpected{archived.error()};
    site_.forget(intent.operationID);

    auto archived = journal.archivedRetirement(intent.operationID);
    if (!archived)
        return Unexpected{archived.error()};
    if (!*archived || **archived != retirement)
        return Unexpected{Failure::held};

    auto status = status_.current(step);
    if (!status)
        return Unexpected{status.error()};
    return RetirementOutcome{retirement.retirementID, retirement.operationID, retirement.intentDigest,
                             retirement.disposition, true, std::move(*status)};
}

} // namespace pelorin
