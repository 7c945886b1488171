// Stopping the running gateway: the polite signal, the kill signal after a grace period, and the
// exit recorded. Only the child this agent spawned and still holds is ever signalled, through its
// pidfd, and only once the process at its pid still shows the identity the child prepared with.

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include <csignal>

namespace pelorin {

namespace {

using StopOwner = LocalGatewayLaunchOwner;
using StopObservation = LocalGatewayProcessObserver::Observation;
using SignalResult = LocalGatewayChildProcess::SignalResult;

bool malformedStop(const StopOwner::StopRequest& request)
{
    return request.stopID.isZero() || request.originalOperationID.isZero()
        || request.stopID == request.originalOperationID || request.originalIntentDigest.size() != 64;
}

} // namespace

StopOwner::StopOutcome StopOwner::outcome(const StopRequest& request, Status status) const
{
    return {request.stopID, request.originalOperationID, request.originalIntentDigest, std::move(status)};
}

StopOwner::Result<StopOwner::StopOutcome> StopOwner::stop(const StopRequest& request,
                                                          const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    const Package::Step step = Package::beginStep();
    // A stop that found the owner changed by another operation during its waits starts over.
    for (;;) {
        bool again = false;
        auto result = stopOnce(request, stillAuthorized, again, step);
        if (!again)
            return result;
    }
}

StopOwner::Result<StopOwner::StopOutcome> StopOwner::stopOnce(const StopRequest& request,
                                                              const StillAuthorized& stillAuthorized, bool& again,
                                                              const Package::Step& step)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (malformedStop(request))
        return Unexpected{Failure::changed};

    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};

    const auto reported = [&]() -> Result<StopOutcome> {
        auto status = currentStatus(step);
        if (!status)
            return Unexpected{status.error()};
        return outcome(request, std::move(*status));
    };

    using Kind = Journal::Inspection::Kind;
    if (inspection->kind() == Kind::missing || inspection->kind() == Kind::pristine) {
        // Stopped and retired before, or never ours.
        auto archived = journal().archivedRetirement(request.originalOperationID);
        if (!archived)
            return Unexpected{archived.error()};
        if (!*archived)
            return Unexpected{Failure::held};
        if ((*archived)->intentDigest != request.originalIntentDigest)
            return Unexpected{Failure::changed};
        return reported();
    }
    if (const auto* retiring = inspection->retiring()) {
        if (retiring->intent.operationID == request.originalOperationID
            && retiring->intentDigest == request.originalIntentDigest)
            return reported();
        return Unexpected{Failure::changed};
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

    // Ended already; only an exit this agent saw and could not write yet is written first.
    const RetirementAvailability availability = retirementAvailability(original);
    const bool exitToRecord = !original.records.exit && actualChildExited(intent.operationID);
    if ((availability == RetirementAvailability::ready || availability == RetirementAvailability::pending)
        && !exitToRecord)
        return reported();

    if (auto ended = endOwnChild(original, stillAuthorized, again); !ended)
        return Unexpected{ended.error()};
    return reported();
}

StopOwner::Result<StopOwner::Done> StopOwner::endOwnChild(const Journal::OriginalInspection& original,
                                                          const StillAuthorized& stillAuthorized, bool& again)
{
    const Journal::Intent& intent = original.intent;
    if (!child_ || child_->operationID != intent.operationID)
        return Unexpected{Failure::notOwned};
    const std::shared_ptr<LocalGatewayChildProcess> process = child_->process;
    if (!onlyRotationsPending(original) || !original.records.prepared
        || process->pid() != original.records.prepared->child.pid)
        return Unexpected{Failure::held};
    const ProcessSnapshot prepared = original.records.prepared->child;

    if (process->result().isRunning()) {
        const StopObservation seen = dependencies_.observer.observe(prepared.pid, std::nullopt);
        if (seen.kind == StopObservation::Kind::present && seen.snapshot && sameProcess(*seen.snapshot, prepared)) {
            if (!stillAuthorized())
                return Unexpected{Failure::untrusted};
            if (auto ended = terminate(process, stillAuthorized); !ended)
                return Unexpected{ended.error()};
            if (!child_ || child_->operationID != intent.operationID || child_->process != process) {
                again = true;
                return Unexpected{Failure::held};
            }
        } else {
            // Not the prepared child any more, or not readable: its watcher tells, or nobody.
            const std::uint64_t deadline = dependencies_.clock.uptime() + dependencies_.exitSettle;
            for (;;) {
                if (!process->result().isRunning()) {
                    again = true;
                    return Unexpected{Failure::held};
                }
                if (dependencies_.clock.uptime() >= deadline)
                    return Unexpected{Failure::held};
                pause(pollInterval);
            }
        }
    }

    if (!actualChildExited(intent.operationID))
        return Unexpected{Failure::held};
    if (dependencies_.handsDemand)
        dependencies_.handsDemand(false, std::nullopt);
    closeParentCopies(intent.operationID);
    return recordActualExit(intent);
}

StopOwner::Result<StopOwner::Done> StopOwner::stopForLeaving()
{
    const std::lock_guard turn(turn_);
    const StillAuthorized leaving = [] { return true; };
    for (;;) {
        auto inspection = inspectJournal();
        if (!inspection)
            return Unexpected{inspection.error()};
        const auto* original = inspection->original();
        if (!original || !child_ || child_->operationID != original->intent.operationID)
            return Done{};
        // Ended already: only its exit is written, where the watcher could not.
        if (!child_->process->result().isRunning()) {
            if (confirmedExits_.contains(original->intent.operationID) || !actualChildExited(original->intent.operationID))
                return Done{};
            closeParentCopies(original->intent.operationID);
            return recordActualExit(original->intent);
        }
        bool again = false;
        auto ended = endOwnChild(*original, leaving, again);
        if (!again)
            return ended;
    }
}

StopOwner::Result<StopOwner::Done> StopOwner::terminate(const std::shared_ptr<LocalGatewayChildProcess>& process,
                                                        const StillAuthorized& stillAuthorized)
{
    const SignalResult polite = process->signalIfRunning(dependencies_.terminateSignal);
    if (polite != SignalResult::sent) {
        if (process->result().isRunning())
            return Unexpected{Failure::notOwned};
        return Done{};
    }

    const auto waitFor = [&](std::uint64_t span) {
        const std::uint64_t deadline = dependencies_.clock.uptime() + span;
        for (;;) {
            if (!process->result().isRunning())
                return true;
            if (dependencies_.clock.uptime() >= deadline)
                return false;
            pause(pollInterval);
        }
    };

    if (waitFor(dependencies_.stopGrace.terminate))
        return Done{};
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    const SignalResult kill = process->signalIfRunning(SIGKILL);
    if (kill != SignalResult::sent && process->result().isRunning())
        return Unexpected{Failure::notOwned};
    if (waitFor(dependencies_.stopGrace.kill))
        return Done{};
    return Unexpected{Failure::held};
}

} // namespace pelorin
