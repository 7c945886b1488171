/*
 * Stands in for the client the desk talks through, with one launch in `held` and an optional
 * `transfer` as its whole state. A call first records itself, then runs onCall, then takes a
 * scripted failure if one is queued, and only then checks and changes the state. A start fills the
 * launch slot, a stop makes the launch ready to retire, and a retirement frees the slot for the
 * next start. Replies are copies of the state, so altering or losing one leaves what the companion
 * holds as it was.
 */
#include "tests/desktop/setup/FakeCompanionClient.h"

namespace pelorin::test {

// The four digests differ from one another, so a selection with two of them swapped does not
// compare equal to this one.
CompanionLaunchSelection sampleSelection(std::string release)
{
    return CompanionLaunchSelection{"3f2a8a4e-54c1-4f0e-9a55-5f3b8d2c1e77", digestOf('a'), std::move(release),
                                    digestOf('b'), digestOf('c'), digestOf('d')};
}

std::string digestOf(char digit) { return std::string(64, digit); }

// Only the selection is filled in, so no operation holds the slot and a first start that expects
// this selection is accepted.
FakeCompanionClient::FakeCompanionClient() { held.selection = sampleSelection(); }

// Builds a launch that retireGatewayLaunch() accepts once a test puts it in `held`: retirement is
// ready, and the intent digest is the same one a start gives.
CompanionLaunchStatus FakeCompanionClient::endedByRestart(Uuid operationID, CompanionLaunchSelection selection)
{
    CompanionLaunchStatus status;
    status.selection = std::move(selection);
    status.operationID = operationID;
    status.phase = CompanionLaunchPhase::stoppedObserved;
    status.retirement = CompanionRetirementAvailability::ready;
    status.intentDigest = digestOf('e');
    status.stoppedByBootChange = true;
    return status;
}

namespace {

template <class T>
std::optional<CompanionFailure> take(std::deque<T>& queue)
{
    if (queue.empty())
        return std::nullopt;
    // Copied out before the pop, which destroys the front element. Each scripted failure therefore
    // answers one call, and an empty queue means the call goes on.
    const T next = queue.front();
    queue.pop_front();
    return next;
}

} // namespace

QCoro::Task<CompanionClient::Answer<CompanionLaunchStatus>> FakeCompanionClient::inspectGatewayLaunch(
    CancellationToken)
{
    ++launchInspections;
    if (onCall)
        onCall("inspectGatewayLaunch");
    if (const auto failure = take(inspectFailures))
        co_return Unexpected{*failure};
    CompanionLaunchStatus status = held;
    co_return status;
}

CompanionClient::Answer<CompanionLaunchStatus> FakeCompanionClient::carryOutLaunch(const CompanionLaunchRequest& request,
                                                                                    bool resume)
{
    if (const auto failure = take(launchFailures))
        return Unexpected{*failure};
    // True when the request names the launch already held. A start that repeats the held id passes
    // the next check too, so asking twice is not a conflict.
    const bool holds = held.operationID == request.operationID;
    // A start is taken only into a free slot, a resume only for the launch held.
    if (resume ? !holds : (held.operationID && !holds))
        return Unexpected{CompanionFailure::localStateChanged};
    // A request made against another selection, such as an older release, is refused even when its
    // operation id matches.
    if (request.expected != held.selection)
        return Unexpected{CompanionFailure::localStateChanged};
    // Only a start into the free slot changes anything. A resume, or a repeated start, reports the
    // launch as it stands and keeps its phase.
    if (!holds) {
        held.operationID = request.operationID;
        held.phase = startedPhase;
        held.retirement = CompanionRetirementAvailability::unavailable;
        held.intentDigest = digestOf('e');
        held.stoppedByBootChange.reset();
    }
    CompanionLaunchStatus status = held;
    // The hook is cleared before it runs, so it serves one reply. It gets the copy, and `held`
    // keeps the true values.
    if (alterNextLaunchReply)
        std::exchange(alterNextLaunchReply, {})(status);
    // Comes after the state change, so the caller hears responseUnconfirmed while the launch is in
    // fact held. A refused call returns earlier and leaves the flag set for the next one.
    if (std::exchange(loseNextLaunchReply, false))
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return status;
}

QCoro::Task<CompanionClient::Answer<CompanionLaunchStatus>> FakeCompanionClient::launch(CompanionLaunchRequest request,
                                                                                         bool resume, CancellationToken)
{
    (resume ? resumes : starts).push_back(request);
    sent.push_back(resume ? "resume" : "start");
    if (onCall)
        onCall(resume ? "resume" : "start");
    co_return carryOutLaunch(request, resume);
}

QCoro::Task<CompanionClient::Answer<CompanionInitializationStatus>> FakeCompanionClient::initializeGateway(
    CompanionInitializationRequest request, CancellationToken)
{
    initializations.push_back(request);
    sent.push_back("initialize");
    if (onCall)
        onCall("initialize");
    if (const auto failure = take(initializeFailures))
        co_return Unexpected{*failure};
    // Nothing held changes here: the reply joins the request's own operation id to the host and
    // revision of the current selection.
    co_return CompanionInitializationStatus{request.operationID, held.selection.hostID, held.selection.revision};
}

QCoro::Task<CompanionClient::Answer<CompanionRetirementStatus>> FakeCompanionClient::retireGatewayLaunch(
    CompanionRetirementRequest request, CancellationToken)
{
    retirements.push_back(request);
    sent.push_back("retire");
    if (onCall)
        onCall("retire");
    if (const auto failure = take(retireFailures))
        co_return Unexpected{*failure};
    // The same retirement again gets the same answer, as the companion's journal gives.
    if (const auto done = retired_.find(request.retirementID); done != retired_.end()) {
        CompanionRetirementStatus again = done->second;
        // The stored answer is refreshed with the launch held now, which may be a newer one
        // started since the retirement. This lookup must precede the check below, because a
        // cleared launch no longer matches the original operation.
        again.launch = held;
        co_return again;
    }
    // The request must name both the operation and its intent digest, and the launch must be ready
    // to retire. A launch just started is unavailable for that until a stop makes it ready.
    if (held.operationID != request.originalOperationID || held.intentDigest != request.originalIntentDigest
        || held.retirement != CompanionRetirementAvailability::ready)
        co_return Unexpected{CompanionFailure::localStateChanged};
    const CompanionLaunchStatus cleared{held.selection, std::nullopt, CompanionLaunchPhase::available,
                                        CompanionRetirementAvailability::unavailable, std::nullopt, std::nullopt};
    // With the flag off the reply still carries the cleared launch while `held` keeps the old one,
    // so a later inspection contradicts the retirement.
    if (retirementClearsLaunch)
        held = cleared;
    CompanionRetirementStatus status{2,         request.retirementID, request.originalOperationID,
                                     request.originalIntentDigest, retiredBy, retirementCompletes, cleared};
    // Saved before the hook below runs, so a repeat of this retirement gets the unaltered answer.
    retired_[request.retirementID] = status;
    if (alterNextRetirementReply)
        std::exchange(alterNextRetirementReply, {})(status);
    co_return status;
}

QCoro::Task<CompanionClient::Answer<CompanionStopStatus>> FakeCompanionClient::stopGatewayLaunch(
    CompanionStopRequest request, CancellationToken)
{
    stops.push_back(request);
    sent.push_back("stop");
    if (onCall)
        onCall("stop");
    if (const auto failure = take(stopFailures))
        co_return Unexpected{*failure};
    if (held.operationID != request.originalOperationID || held.intentDigest != request.originalIntentDigest)
        co_return Unexpected{CompanionFailure::localStateChanged};
    // Both fields change before the reply copies `held`. The id and digest stay, so a retirement
    // naming the same launch can follow directly.
    held.phase = CompanionLaunchPhase::stoppedObserved;
    held.retirement = CompanionRetirementAvailability::ready;
    CompanionStopStatus status{2, request.stopID, request.originalOperationID, request.originalIntentDigest, held};
    if (alterNextStopReply)
        std::exchange(alterNextStopReply, {})(status);
    co_return status;
}

QCoro::Task<CompanionClient::Answer<CompanionTransferStatus>> FakeCompanionClient::inspectGatewayTransfer(
    CancellationToken)
{
    ++transferInspections;
    if (onCall)
        onCall("inspectGatewayTransfer");
    if (const auto failure = take(transferFailures))
        co_return Unexpected{*failure};
    // No transfer set means there is nothing to report. The scripted failures above are used up
    // first even then.
    if (!transfer)
        co_return Unexpected{CompanionFailure::unavailable};
    CompanionTransferStatus status = *transfer;
    co_return status;
}

CompanionClient::Answer<CompanionTransferStatus> FakeCompanionClient::carryOutTransfer(
    const CompanionTransferRequest& request)
{
    using A = CompanionTransferAction;
    using P = CompanionTransferPhase;
    if (const auto failure = take(performFailures))
        return Unexpected{*failure};
    if (!transfer)
        return Unexpected{CompanionFailure::unavailable};
    // A reference, so the steps below change `transfer` itself; the caller's copy is made after
    // the switch.
    CompanionTransferStatus& status = *transfer;
    const bool same = status.transferID == request.transferID;
    switch (request.action) {
    case A::prepare:
        if (!same) {
            // A new transfer may begin only when none is under way or the last was restored.
            // Preparing the same id again skips this block and reports the current status.
            if (status.phase != P::none && status.phase != P::restored)
                return Unexpected{CompanionFailure::localStateChanged};
            status.phase = P::waitingForRestart;
            status.transferID = request.transferID;
            status.restoreID.reset();
            status.cancelledTransferID.reset();
            status.sameBoot = true;
            status.selection = request.expected;
        }
        break;
    case A::cancel:
        if (!same)
            return Unexpected{CompanionFailure::localStateChanged};
        // The new value is built in full from the old one before it is assigned, which lets the
        // service details and the selection carry over. Phase none lets a prepare with a new id
        // follow.
        status = CompanionTransferStatus{2, P::none, std::nullopt, std::nullopt, request.transferID,
                                         status.fixedService, status.fixedServiceLoaded, status.originallyDisabled,
                                         std::nullopt, status.retainedNativeGenerations, status.selection,
                                         std::nullopt, std::nullopt};
        break;
    case A::finish:
        if (!same)
            return Unexpected{CompanionFailure::localStateChanged};
        status.phase = P::finished;
        status.sameBoot.reset();
        status.ownerKey = CompanionTransferOwnerKey::adopted;
        break;
    case A::requestRestore:
        if (!same)
            return Unexpected{CompanionFailure::localStateChanged};
        // A repeated restore id leaves the phase alone; a different one puts the transfer back to
        // waiting for a restart.
        if (status.restoreID != request.restoreID) {
            status.phase = P::restoreWaitingForRestart;
            status.restoreID = request.restoreID;
            status.sameBoot = true;
            status.ownerKey.reset();
        }
        break;
    case A::finishRestore:
        // Both ids must match, so finishing a restore that was never requested under this id is
        // refused.
        if (!same || status.restoreID != request.restoreID)
            return Unexpected{CompanionFailure::localStateChanged};
        status.phase = P::restored;
        status.sameBoot.reset();
        status.fixedServiceLoaded = true;
        break;
    }
    CompanionTransferStatus answer = status;
    if (alterNextTransferReply)
        std::exchange(alterNextTransferReply, {})(answer);
    if (std::exchange(loseNextTransferReply, false))
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return answer;
}

QCoro::Task<CompanionClient::Answer<CompanionTransferStatus>> FakeCompanionClient::performGatewayTransfer(
    CompanionTransferRequest request, CancellationToken)
{
    transferRequests.push_back(request);
    // The step's own name goes into `sent`, whereas onCall below hears one name for all steps.
    sent.push_back(std::string("transfer.") + std::string(wireName(request.action)));
    if (onCall)
        onCall("performGatewayTransfer");
    co_return carryOutTransfer(request);
}

} // namespace pelorin::test
