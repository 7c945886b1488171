// Retire as a client asks for it: the request checked against the journal, which says how far an
// earlier identical request got; the lifetime lock taken to prove no process of the launch is
// left; then the retirement recorded (or found) and finished. Never waits and never retries.

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalDirectory.h"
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

    const Journal::OriginalInspection& original = *inspection->original();
    const Journal::Intent& intent = original.intent;
    if (intent.operationID != request.originalOperationID || original.intentDigest != request.originalIntentDigest)
        return Unexpected{Failure::changed};
    if (auto valid = Journal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto digest = Journal::digestOf(intent);
    if (!digest)
        return Unexpected{digest.error()};
    if (*digest != request.originalIntentDigest)
        return Unexpected{Failure::changed};

    // Records left half-written belong to a step still under way, except a rotation, and this very
    // retirement, which reading it back finishes.
    std::set<Journal::PendingRecord> interrupted = original.pending;
    interrupted.erase(Journal::PendingRecord::credentialRotation);
    if (!interrupted.empty()) {
        const bool ownRetirement = interrupted == std::set{Journal::PendingRecord::retirement} && original.retirement
            && original.retirement->retirementID == request.retirementID
            && original.retirement->operationID == request.originalOperationID
            && original.retirement->intentDigest == request.originalIntentDigest;
        if (!ownRetirement)
            return Unexpected{Failure::held};
    }
    if (!original.custody)
        return Unexpected{Failure::held};

    // The agent's own copies must not be what holds the lock.
    closeParentCopies(intent.operationID);
    auto taken = journal.withOperationDirectory(
        intent, [&](int operation) -> Result<std::shared_ptr<LocalGatewayLifetimeLock>> {
            auto lock = LocalGatewayLifetimeLock::make(operation, original.custody);
            if (!lock)
                return Unexpected{lock.error()};
            return std::move(*lock);
        });
    if (!taken)
        return Unexpected{taken.error()};
    const HeldLifetime held{std::move(*taken)};

    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto settled = dependencies_.initialization.settleIfCommitted(original, stillAuthorized); !settled)
        return Unexpected{settled.error()};
    if (const auto unfinished = original.unfinishedRotation(); unfinished && dependencies_.initialization.forgetCommittedValue)
        dependencies_.initialization.forgetCommittedValue(unfinished->rotationID);

    if (!original.retirement) {
        auto retirement = authorizeRetirement(request, intent, original, *original.custody, stillAuthorized, step);
        if (!retirement)
            return Unexpected{retirement.error()};
        return finishRetirement(*retirement, intent, stillAuthorized, step);
    }
    if (original.retirement->retirementID != request.retirementID)
        return Unexpected{Failure::changed};
    auto recorded = journal.readRetirement(intent);
    if (!recorded)
        return Unexpected{recorded.error()};
    if (!*recorded || **recorded != *original.retirement)
        return Unexpected{Failure::held};
    return finishRetirement(*original.retirement, intent, stillAuthorized, step);
}

} // namespace pelorin
