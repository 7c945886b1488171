// Stopping the running gateway: the polite signal, the kill signal after a grace period, the exit
// recorded, then whatever the gateway started. Of the gateways, only the child this agent spawned
// and still holds is signalled, through its pidfd, once the process at its pid still shows the
// identity the child prepared with; a launch whose agent is gone is ended as that agent's service
// manager would have ended it, each process pinned by a pidfd and the journal's record.

#include "companion/agent/LocalGatewayLaunchOwnerStop.h"

#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include <csignal>

namespace pelorin {

namespace {

using SignalResult = LocalGatewayChildProcess::SignalResult;

bool malformedStop(const LocalGatewayLaunchOwnerStop::StopRequest& request)
{
    return request.stopID.isZero() || request.originalOperationID.isZero()
        || request.stopID == request.originalOperationID || request.originalIntentDigest.size() != 64;
}

LocalGatewayLaunchOwnerStop::StopOutcome
outcome(const LocalGatewayLaunchOwnerStop::StopRequest& request, LocalGatewayLaunchOwnerStop::Status status)
{
    return {request.stopID, request.originalOperationID, request.originalIntentDigest, std::move(status)};
}

} // namespace

LocalGatewayLaunchOwnerStop::Result<LocalGatewayLaunchOwnerStop::StopOutcome>
LocalGatewayLaunchOwnerStop::stop(const StopRequest& request, const StillAuthorized& stillAuthorized,
                                  const Package::Step& step)
{
    for (;;) {
        bool again = false;
        auto result = stopOnce(request, stillAuthorized, again, step);
        if (!again)
            return result;
    }
}

LocalGatewayLaunchOwnerStop::Result<LocalGatewayLaunchOwnerStop::StopOutcome>
LocalGatewayLaunchOwnerStop::stopOnce(const StopRequest& request, const StillAuthorized& stillAuthorized, bool& again,
                                      const Package::Step& step)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (malformedStop(request))
        return Unexpected{Failure::changed};

    auto inspection = site_.inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};

    const auto reported = [&]() -> Result<StopOutcome> {
        auto status = status_.current(step);
        if (!status)
            return Unexpected{status.error()};
        return outcome(request, std::move(*status));
    };

    using Kind = LocalGatewayLaunchJournal::Inspection::Kind;
    if (inspection->kind() == Kind::missing || inspection->kind() == Kind::pristine) {
        // Stopped and retired before, or never ours.
        auto archived = site_.journal().archivedRetirement(request.originalOperationID);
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

    const LocalGatewayLaunchJournal::OriginalInspection& original = *inspection->original();
    const LocalGatewayLaunchJournal::Intent& intent = original.intent;
    if (intent.operationID != request.originalOperationID || original.intentDigest != request.originalIntentDigest)
        return Unexpected{Failure::changed};
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto digest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!digest)
        return Unexpected{digest.error()};
    if (*digest != request.originalIntentDigest)
        return Unexpected{Failure::changed};

    // Ended already; only an exit this agent saw and could not write yet is written first.
    const RetirementAvailability availability = status_.retirementAvailability(original);
    const bool exitToRecord = !original.records.exit && site_.actualChildExited(intent.operationID);
    if ((availability == RetirementAvailability::ready || availability == RetirementAvailability::pending)
        && !exitToRecord)
        return reported();

    if (auto ended = endOwnChild(original, stillAuthorized, again); !ended)
        return Unexpected{ended.error()};
    return reported();
}

LocalGatewayLaunchOwnerStop::Result<LocalGatewayLaunchOwnerStop::Done>
LocalGatewayLaunchOwnerStop::endOwnChild(const LocalGatewayLaunchJournal::OriginalInspection& original,
                                         const StillAuthorized& stillAuthorized, bool& again)
{
    const LocalGatewayLaunchJournal::Intent& intent = original.intent;
    const std::shared_ptr<LocalGatewayChildProcess> process = site_.heldChild(intent.operationID);
    if (!process)
        return endOrphanedLaunch(original);
    if (!LocalGatewayLaunchOwnerStatus::onlyRotationsPending(original) || !original.records.prepared
        || process->pid() != original.records.prepared->child.pid)
        return Unexpected{Failure::held};
    const ProcessSnapshot prepared = original.records.prepared->child;

    if (process->result().isRunning()) {
        if (status_.seenAlive(prepared)) {
            if (!stillAuthorized())
                return Unexpected{Failure::untrusted};
            if (!endWholeLaunch(original))
                return Unexpected{Failure::held};
            if (auto ended = terminate(process, stillAuthorized); !ended)
                return Unexpected{ended.error()};
            if (site_.heldChild(intent.operationID) != process) {
                again = true;
                return Unexpected{Failure::held};
            }
        } else {
            // Not the prepared child any more, or not readable: its watcher tells, or nobody.
            const std::uint64_t deadline = dependencies().clock.uptime() + dependencies().exitSettle;
            for (;;) {
                if (!process->result().isRunning()) {
                    again = true;
                    return Unexpected{Failure::held};
                }
                if (dependencies().clock.uptime() >= deadline)
                    return Unexpected{Failure::held};
                site_.pause(Owner::pollInterval);
            }
        }
    }

    // Then whatever the gateway started: the stop ends the launch as a whole.
    return site_.childEnded(intent, &original);
}

LocalGatewayLaunchOwnerStop::Result<LocalGatewayLaunchOwnerStop::Done>
LocalGatewayLaunchOwnerStop::endOrphanedLaunch(const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    // The agent that started it runs on (another login session's): only it may stop its launch.
    // Nor can an owner that finds no process table end anything.
    if (!dependencies().processes.end || !status_.spawnedByGoneAgent(original))
        return Unexpected{Failure::notOwned};
    // A child of a gone agent that never prepared is known by no pid; it ends at its gate.
    if (!original.records.prepared)
        return Unexpected{Failure::held};
    if (!status_.endLaunchRest(original))
        return Unexpected{Failure::held};
    return Done{};
}

LocalGatewayLaunchOwnerStop::Result<LocalGatewayLaunchOwnerStop::Done> LocalGatewayLaunchOwnerStop::stopForLeaving()
{
    const StillAuthorized leaving = [] { return true; };
    for (;;) {
        auto inspection = site_.inspectJournal();
        if (!inspection)
            return Unexpected{inspection.error()};
        const auto* original = inspection->original();
        if (!original)
            return Done{};
        const Uuid& operation = original->intent.operationID;
        const std::shared_ptr<LocalGatewayChildProcess> process = site_.heldChild(operation);
        if (!process) {
            // What a gone agent left goes with this one too, as it would have gone with that one.
            if (original->records.prepared && status_.spawnedByGoneAgent(*original) && status_.launchRemains(*original))
                return endOrphanedLaunch(*original);
            return Done{};
        }
        // The child this agent spawned and holds ends through its pidfd, which names that very
        // process whatever /proc shows of it now: an update may have replaced its program on disk
        // while it waited at its gate, and nobody else could end it.
        if (process->result().isRunning()) {
            (void)endWholeLaunch(*original);
            if (auto ended = terminate(process, leaving); !ended)
                return ended;
            continue;
        }
        // Ended: its exit is written, where the watcher could not, and what it left goes too.
        if (!site_.actualChildExited(operation))
            return Done{};
        return site_.childEnded(original->intent, original);
    }
}

bool LocalGatewayLaunchOwnerStop::endWholeLaunch(const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    // Every member at once, the child among them, while the child still leads the rest: once it
    // has gone, a program of the launch that cleared its environment is known by nothing but a
    // control group.
    return !original.records.prepared || status_.endLaunchRest(original);
}

LocalGatewayLaunchOwnerStop::Result<LocalGatewayLaunchOwnerStop::Done>
LocalGatewayLaunchOwnerStop::terminate(const std::shared_ptr<LocalGatewayChildProcess>& process,
                                       const StillAuthorized& stillAuthorized)
{
    const SignalResult polite = process->signalIfRunning(dependencies().terminateSignal);
    if (polite != SignalResult::sent) {
        if (process->result().isRunning())
            return Unexpected{Failure::notOwned};
        return Done{};
    }

    const auto waitFor = [&](std::uint64_t span) {
        const std::uint64_t deadline = dependencies().clock.uptime() + span;
        for (;;) {
            if (!process->result().isRunning())
                return true;
            if (dependencies().clock.uptime() >= deadline)
                return false;
            site_.pause(Owner::pollInterval);
        }
    };

    if (waitFor(dependencies().stopGrace.terminate))
        return Done{};
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    const SignalResult kill = process->signalIfRunning(SIGKILL);
    if (kill != SignalResult::sent && process->result().isRunning())
        return Unexpected{Failure::notOwned};
    if (waitFor(dependencies().stopGrace.kill))
        return Done{};
    return Unexpected{Failure::held};
}

} // namespace pelorin
