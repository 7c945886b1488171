// Retire as a client asks for it: the request checked against the journal, which says how far an
// earlier identical request got; the lifetime lock taken and the launch's session found empty to
// prove no process of the launch is left; then the retirement recorded (or found) and finished. Never waits and never retries.

#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

namespace pelorin {

namespace {

using RetireRequestOwner = LocalGatewayLaunchOwner;

bool malformedRetirement(const RetireRequestOwner::RetirementRequest& request)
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

RetireRequestOwner::Result<RetireRequestOwner::RetirementOutcome> RetireRequestOwner::retire(
    const RetirementRequest& request, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    const Package::Step step = Package::beginStep();
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (malformedRetirement(request))
        return Unexpected{Failure::changed};

    const Journal journal = this->journal();
    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};

    using Kind = Journal::Inspection::Kind;
    if (inspection->kind() == Kind::missing || inspection->kind() == Kind::pristine) {
        // A finished retirement replayed: it needs the archive.
        auto chain = journal.walkRoot(false, false);
        if (!chain)
            return Unexpected{chain.error()};
        if (!*chain)
            return Unexpected{Journal::Failure::unsafeStorage};
        auto archived = journal.archivedRetirement(request.originalOperationID);
        if (!archived)
            return Unexpected{archived.error()};
        if (!*archived)
            return Unexpected{Failure::held};
        const Journal::Retirement& retirement = **archived;
        if (retirement.retirementID != request.retirementID
            || retirement.intentDigest != request.originalIntentDigest)
            return Unexpected{Failure::changed};
        auto status = inspectHeld(step);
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

    std::optional<Journal::Inspection> current = std::move(*inspection);
    const Journal::OriginalInspection* original = current->original();
    const Journal::Intent intent = original->intent;
    if (intent.operationID != request.originalOperationID || original->intentDigest != request.originalIntentDigest)
        return Unexpected{Failure::changed};
    if (auto valid = Journal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto digest = Journal::digestOf(intent);
    if (!digest)
        return Unexpected{digest.error()};
    if (*digest != request.originalIntentDigest)
        return Unexpected{Failure::changed};
    // The journal as it is now, which must still hold this very launch.
    const auto inspectAgain = [&]() -> Result<Done> {
        auto again = inspectJournal();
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
        using Kind = Journal::PendingRecord;
        return original->pending.contains(Kind::active) || original->pending.contains(Kind::intent)
            || original->pending.contains(Kind::custody);
    };
    if (!original->records.attempt && !original->retirement && (!original->custody || admissionPending())) {
        if (auto finished = finishUnspawned(intent, stillAuthorized); !finished)
            return Unexpected{finished.error()};
        if (auto again = inspectAgain(); !again)
            return Unexpected{again.error()};
    }

    // Records left half-written belong to a step still under way, except a rotation, a step record
    // (finished once the lifetime lock shows nothing of the launch runs), and this very
    // retirement, which reading it back finishes.
    std::set<Journal::PendingRecord> interrupted = original->pending;
    interrupted.erase(Journal::PendingRecord::credentialRotation);
    bool stepsPending = false;
    for (const auto kind : {Journal::PendingRecord::spawnAttempt, Journal::PendingRecord::preparedChild,
                            Journal::PendingRecord::executionGate, Journal::PendingRecord::childExit})
        stepsPending = interrupted.erase(kind) != 0 || stepsPending;
    if (!interrupted.empty()) {
        const bool ownRetirement = interrupted == std::set{Journal::PendingRecord::retirement} && original->retirement
            && original->retirement->retirementID == request.retirementID
            && original->retirement->operationID == request.originalOperationID
            && original->retirement->intentDigest == request.originalIntentDigest;
        if (!ownRetirement)
            return Unexpected{Failure::held};
    }
    if (!original->custody)
        return Unexpected{Failure::held};

    // The agent's own copies must not be what holds the lock.
    closeParentCopies(intent.operationID);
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
    const bool exitUnrecorded = !original->records.exit && actualChildExited(intent.operationID);
    if (stepsPending || exitUnrecorded) {
        if (exitUnrecorded) {
            if (auto recordedExit = recordActualExit(intent); !recordedExit)
                return Unexpected{recordedExit.error()};
        } else if (auto records = journal.readLaunchRecords(intent); !records) {
            return Unexpected{records.error()};
        }
        if (auto again = inspectAgain(); !again)
            return Unexpected{again.error()};
    }

    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto settled = dependencies_.initialization.settleIfCommitted(*original, stillAuthorized); !settled)
        return Unexpected{settled.error()};
    if (const auto unfinished = original->unfinishedRotation();
        unfinished && dependencies_.initialization.forgetCommittedValue)
        dependencies_.initialization.forgetCommittedValue(unfinished->rotationID);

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

} // namespace pelorin
