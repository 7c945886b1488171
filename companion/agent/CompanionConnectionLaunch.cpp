// The launch requests: each decodes and checks its document, takes the connection's launching
// flag where it changes state, calls the launch owner in a task of its own and answers once.
// Refusals win in this order: untrustedPeer before the start, invalidRequest, unavailable, the
// owner's own failure, untrustedPeer when the peer was lost while the owner worked.

#include "companion/agent/CompanionConnectionLaunch.h"

#include "companion/protocol/CompanionInitialization.h"
#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionRetireRequest.h"

namespace pelorin {
namespace {

using Owner = LocalGatewayLaunchOwner;

// Builds a failure document for inspect, start and resume: only error is set and status stays as
// constructed. launch() also hands this function to exclusive() beside the work, so its signature,
// a CompanionFailure in and a std::string out, has to stay the same.
std::string launchReply(CompanionFailure failure)
{
    CompanionLaunchReply reply;
    reply.error = failure;
    return CompanionLaunchWire::encodeReply(reply);
}

// The stop form of the same failure document. It is used only once a request is known to be a
// stop; earlier refusals on that path go out in the retirement form.
std::string stopReply(CompanionFailure failure)
{
    CompanionStopReply reply;
    reply.error = failure;
    return CompanionLaunchWire::encodeStopReply(reply);
}

std::string retirementReply(CompanionFailure failure)
{
    CompanionRetirementReply reply;
    reply.error = failure;
    return CompanionLaunchWire::encodeRetirementReply(reply);
}

std::string initializationReply(CompanionFailure failure)
{
    CompanionInitializationReply reply;
    reply.error = failure;
    return CompanionInitializationWire::encodeReply(reply);
}

// Only bootChange is matched, and every other journal value comes out as childExit. A further
// disposition in the journal needs its own case here, or the client is told childExit.
CompanionRetirementDisposition disposition(Owner::Journal::Retirement::Disposition value)
{
    return value == Owner::Journal::Retirement::Disposition::bootChange ? CompanionRetirementDisposition::bootChange
                                                                        : CompanionRetirementDisposition::childExit;
}

} // namespace

CompanionFailure CompanionConnectionLaunch::launchFailure(const LocalGatewayLaunchOwner::Error& error)
{
    return companionFailure(error);
}

// Copies field by field, so a field added to the owner's status reaches the client only when it is
// also added here. Launch, stop and retirement replies all get their launch status from this
// method.
CompanionLaunchStatus CompanionConnectionLaunch::launchStatus(const LocalGatewayLaunchOwner::Status& status)
{
    CompanionLaunchStatus out;
    out.selection = status.selection;
    out.operationID = status.operationID;
    out.phase = status.phase;
    out.retirement = status.retirement;
    out.intentDigest = status.intentDigest;
    // A false is not assigned at all: the field keeps the state it was constructed with, and only
    // a true is ever set.
    if (status.stoppedByBootChange)
        out.stoppedByBootChange = true;
    return out;
}

// Does not go through exclusive(), so it runs its own task, turns exceptions into a reply itself
// and keeps its own authorization checks: before queuing, when the task starts, and after the
// owner has answered.
void CompanionConnectionLaunch::inspectGatewayLaunch(Reply reply)
{
    if (!site_.stillAuthorized())
        return reply(launchReply(CompanionFailure::untrustedPeer));
    // No flag: an inspection may run beside a state-changing request of the same connection.
    auto self = site_.hold();
    // The task holds the site through self and does not touch this or site_. It copies reply
    // instead of moving it, because the handler around runTask below still needs one to answer
    // with.
    auto work = [self, reply] {
        std::string document;
        try {
            // Time may pass between queuing and running, so the peer is checked again before the
            // owner is asked anything. The status declared in the next condition stays in scope
            // through the remaining branches, which is why the last one can dereference it.
            if (!self->stillAuthorized()) {
                document = launchReply(CompanionFailure::untrustedPeer);
            } else if (const auto status = self->owner().inspect(); !status) {
                document = launchReply(launchFailure(status.error()));
            } else if (!self->stillAuthorized()) {
                document = launchReply(CompanionFailure::untrustedPeer);
            } else {
                CompanionLaunchReply answer;
                answer.status = launchStatus(*status);
                document = CompanionLaunchWire::encodeReply(answer);
            }
        } catch (...) {
            document = launchReply(CompanionFailure::unavailable);
        }
        // Sits outside the try block on purpose: were reply to throw inside it, the handler would
        // build a second document and the request would be answered twice.
        reply(std::move(document));
    };
    try {
        site_.runTask(work);
    } catch (...) {
        // Reached when the task could not be handed over; without this the client would wait for
        // an answer that no task is going to give.
        reply(launchReply(CompanionFailure::unavailable));
    }
}

void CompanionConnectionLaunch::startGateway(std::string request, Reply reply)
{
    launch(std::move(request), false, std::move(reply));
}

void CompanionConnectionLaunch::resumeGatewayLaunch(std::string request, Reply reply)
{
    launch(std::move(request), true, std::move(reply));
}

// Start and resume differ only in which owner method runs. Decoding comes before the flag is
// taken, so a malformed document never occupies it. A start that arrives while a stop or a
// credential rotation of this connection holds launching gets unavailable, while an inspection
// still goes through.
void CompanionConnectionLaunch::launch(std::string document, bool resume, Reply reply)
{
    if (!site_.stillAuthorized())
        return reply(launchReply(CompanionFailure::untrustedPeer));
    const auto request = CompanionLaunchRequest::decode(document);
    if (!request)
        return reply(launchReply(CompanionFailure::invalidRequest));
    if (!site_.take(Flag::launching))
        return reply(launchReply(CompanionFailure::unavailable));
    // Nothing in this method gives the flag back, so no return belongs between take() and this
    // call. The work carries its own ownerRequest, since the decoded request is a local that ends
    // with launch().
    site_.exclusive(Flag::launching, std::move(reply), launchReply,
                    [self = site_.hold(), ownerRequest = Owner::Request{request->operationID, request->expected},
                     resume] {
                        // The owner receives the check as a callable, so it can ask about the peer
                        // during its work and not only before and after.
                        const auto check = self->authorization();
                        const auto status = resume ? self->owner().resume(ownerRequest, check)
                                                   : self->owner().start(ownerRequest, check);
                        if (!status)
                            return launchReply(launchFailure(status.error()));
                        // The owner has already succeeded here and nothing is undone; only the
                        // answer is withheld. An untrustedPeer reply therefore does not prove that
                        // the gateway was not started or resumed.
                        if (!self->stillAuthorized())
                            return launchReply(CompanionFailure::untrustedPeer);
                        CompanionLaunchReply answer;
                        answer.status = launchStatus(*status);
                        return CompanionLaunchWire::encodeReply(answer);
              });
}

// One entry for two request forms, and the form decides how failures are encoded. With launching
// held, a stop request gets a stop reply with unavailable, while an unreadable document gets a
// retirement reply with invalidRequest.
void CompanionConnectionLaunch::retireGatewayLaunch(std::string document, Reply reply)
{
    if (!site_.stillAuthorized())
        return reply(retirementReply(CompanionFailure::untrustedPeer));
    // The stop form is tried first; a document of neither form is a retirement's invalidRequest.
    auto request = readRetireRequest(document);
    if (!request)
        return reply(retirementReply(CompanionFailure::invalidRequest));
    // Must come before the flag is taken: stopGatewayLaunch takes launching itself and would be
    // refused if it were already held here. The pointer looks into the local request, which
    // outlives the call.
    if (const auto* stop = std::get_if<CompanionStopRequest>(&*request))
        return stopGatewayLaunch(*stop, std::move(reply));

    const auto& retirement = std::get<CompanionRetirementRequest>(*request);
    if (!site_.take(Flag::launching))
        return reply(retirementReply(CompanionFailure::unavailable));
    site_.exclusive(Flag::launching, std::move(reply), retirementReply,
                    [self = site_.hold(),
                     ownerRequest = Owner::RetirementRequest{retirement.retirementID, retirement.originalOperationID,
                                                             retirement.originalIntentDigest}] {
                        const auto outcome = self->owner().retire(ownerRequest, self->authorization());
                        if (!outcome)
                            return retirementReply(launchFailure(outcome.error()));
                        if (!self->stillAuthorized())
                            return retirementReply(CompanionFailure::untrustedPeer);
                        CompanionRetirementStatus status;
                        // The ids come from the owner's outcome, not from the request, so the
                        // client sees what the owner recorded.
                        status.retirementID = outcome->retirementID;
                        status.originalOperationID = outcome->originalOperationID;
                        status.originalIntentDigest = outcome->originalIntentDigest;
                        status.disposition = disposition(outcome->disposition);
                        // Passed on as the owner gave it: a reply that carries a status instead of
                        // an error does not by itself say that the retirement is complete.
                        status.completed = outcome->completed;
                        status.launch = launchStatus(outcome->launch);
                        CompanionRetirementReply answer;
                        answer.status = std::move(status);
                        return CompanionLaunchWire::encodeRetirementReply(answer);
              });
}

// Expects the caller to have checked the peer and decoded the document, and repeats neither. The
// request is a reference into the caller's frame, so its ids are put into ownerRequest before the
// work is handed over.
void CompanionConnectionLaunch::stopGatewayLaunch(const CompanionStopRequest& request, Reply reply)
{
    if (!site_.take(Flag::launching))
        return reply(stopReply(CompanionFailure::unavailable));
    site_.exclusive(Flag::launching, std::move(reply), stopReply,
                    [self = site_.hold(),
                     ownerRequest = Owner::StopRequest{request.stopID, request.originalOperationID,
                                                       request.originalIntentDigest}] {
                        const auto outcome = self->owner().stop(ownerRequest, self->authorization());
                        if (!outcome)
                            return stopReply(launchFailure(outcome.error()));
                        if (!self->stillAuthorized())
                            return stopReply(CompanionFailure::untrustedPeer);
                        CompanionStopStatus status;
                        status.stopID = outcome->stopID;
                        status.originalOperationID = outcome->originalOperationID;
                        status.originalIntentDigest = outcome->originalIntentDigest;
                        status.launch = launchStatus(outcome->launch);
                        CompanionStopReply answer;
                        answer.status = std::move(status);
                        return CompanionLaunchWire::encodeStopReply(answer);
              });
}

// Takes the same launching flag as start, resume, stop and retire, so an initialization cannot
// overlap any of them on this connection.
void CompanionConnectionLaunch::initializeGateway(std::string document, Reply reply)
{
    if (!site_.stillAuthorized())
        return reply(initializationReply(CompanionFailure::untrustedPeer));
    const auto request = CompanionInitializationRequest::decode(document);
    if (!request)
        return reply(initializationReply(CompanionFailure::invalidRequest));
    if (!site_.take(Flag::launching))
        return reply(initializationReply(CompanionFailure::unavailable));
    site_.exclusive(Flag::launching, std::move(reply), initializationReply,
                    [self = site_.hold(), operationID = request->operationID] {
                        const auto snapshot = self->owner().initialize(operationID, self->authorization());
                        if (!snapshot)
                            return initializationReply(launchFailure(snapshot.error()));
                        if (!self->stillAuthorized())
                            return initializationReply(CompanionFailure::untrustedPeer);
                        CompanionInitializationReply answer;
                        // The operation id is the request's own, kept in the capture; only the
                        // host id and the revision come from the owner's snapshot.
                        answer.status =
                            CompanionInitializationStatus{operationID, snapshot->hostID, snapshot->revision};
                        return CompanionInitializationWire::encodeReply(answer);
              });
}

} // namespace pelorin
