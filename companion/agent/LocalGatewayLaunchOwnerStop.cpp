// Stopping the running gateway: the polite signal, the kill signal after a grace period, the exit
// recorded, then whatever the gateway started. Of the gateways, only the child this agent spawned
// and still holds is signalled, through its pidfd, once the process at its pid still shows the
// identity the child prepared with; a launch whose agent is gone is ended as that agent's service
// manager would have ended it, each process pinned by a pidfd and the journal's record.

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
        return endOrphanedLaunch(original);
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
    if (!confirmedExits_.contains(intent.operationID))
        if (auto recorded = recordActualExit(intent); !recorded)
            return recorded;
    // Then whatever the gateway started: the stop ends the launch as a whole.
    if (!endLaunchRest(original))
        return Unexpected{Failure::held};
    return Done{};
}

StopOwner::Result<StopOwner::Done> StopOwner::endOrphanedLaunch(const Journal::OriginalInspection& original)
{
    // The agent that started it runs on (another login session's): only it may stop its launch.
    // Nor can an owner that finds no process table end anything.
    if (!dependencies_.processes.end || !spawnedByGoneAgent(original))
        return Unexpected{Failure::notOwned};
    // A child of a gone agent that never prepared is known by no pid; it ends at its gate.
    if (!original.records.prepared)
        return Unexpected{Failure::held};
    if (!endLaunchRest(original))
        return Unexpected{Failure::held};
    return Done{};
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
        if (!original)
            return Done{};
        const Uuid& operation = original->intent.operationID;
        if (!child_ || child_->operationID != operation) {
            // What a gone agent left goes with this one too, as it would have gone with that one.
            if (original->records.prepared && spawnedByGoneAgent(*original) && launchRemains(*original))
                return endOrphanedLaunch(*original);
            return Done{};
        }
        const std::shared_ptr<LocalGatewayChildProcess> process = child_->process;
        // Spawned but not prepared yet: nobody else could end it, so it ends through its pidfd.
        const auto& prepared = original->records.prepared;
        if (process->result().isRunning() && (!prepared || prepared->child.pid != process->pid())) {
            if (auto ended = terminate(process, leaving); !ended)
                return ended;
            continue;
        }
        // Ended already: only its exit is written, where the watcher could not, and what it left.
        if (!process->result().isRunning()) {
            if (!actualChildExited(operation))
                return Done{};
            closeParentCopies(operation);
            if (!confirmedExits_.contains(operation))
                if (auto recorded = recordActualExit(original->intent); !recorded)
                    return recorded;
            if (!endLaunchRest(*original))
                return Unexpected{Failure::held};
            return Done{};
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
