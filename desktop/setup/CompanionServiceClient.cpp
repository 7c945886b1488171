/*
 * Writes each desk request as a document, passes it with its method to one exchange function, and
 * reads the reply back as a typed status or a companion failure. The exchange either calls a
 * service in this process, through inProcessCall, or is handed in ready-made, such as the socket
 * exchange. Most operations go through call(), which handles cancellation and requests that could
 * not be written, and then readStatus, which decodes the reply and checks that it answers the
 * request. inspect and authorize use the exchange directly with decoders of their own.
 */
#include "desktop/setup/CompanionServiceClient.h"

#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionOwnerReply.h"
#include "desktop/setup/CompanionExchangeOutcome.h"

#include <utility>

namespace pelorin {

namespace {

using Exchanged = CompanionServiceClient::Exchanged;

// Converts to a failed result of whatever type a function here returns, so one constant serves
// every early exit.
const Unexpected<CompanionFailure> unanswered{CompanionFailure::responseUnconfirmed};

// The three inspecting methods take no document, so theirs is dropped here. A method added to the
// enumeration needs a case of its own: without one the reply is never called, and inProcessCall
// waits until the call is cancelled.
void callService(CompanionServiceProtocol& service, CompanionMethod method, std::string document,
                 CompanionServiceProtocol::Reply reply)
{
    switch (method) {
    case CompanionMethod::inspect: return service.inspect(std::move(reply));
    case CompanionMethod::authorizeLocalOwner: return service.authorizeLocalOwner(std::move(document), std::move(reply));
    case CompanionMethod::inspectGatewayLaunch: return service.inspectGatewayLaunch(std::move(reply));
    case CompanionMethod::startGateway: return service.startGateway(std::move(document), std::move(reply));
    case CompanionMethod::resumeGatewayLaunch: return service.resumeGatewayLaunch(std::move(document), std::move(reply));
    case CompanionMethod::retireGatewayLaunch: return service.retireGatewayLaunch(std::move(document), std::move(reply));
    case CompanionMethod::initializeGateway: return service.initializeGateway(std::move(document), std::move(reply));
    case CompanionMethod::inspectGatewayTransfer: return service.inspectGatewayTransfer(std::move(reply));
    case CompanionMethod::performGatewayTransfer:
        return service.performGatewayTransfer(std::move(document), std::move(reply));
    case CompanionMethod::rotateOwnerCredential:
        return service.rotateOwnerCredential(std::move(document), std::move(reply));
    }
}

// Everything is taken by value because the coroutine's frame must own it across the wait; the
// shared pointer keeps the service alive until then.
QCoro::Task<Exchanged> inProcessCall(std::shared_ptr<CompanionServiceProtocol> service, CompanionMethod method,
                                     std::string document, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return unanswered;
    // Shared by this frame, the cancellation and the reply, since the service may still hold its
    // reply after a cancelled call has returned.
    auto outcome = std::make_shared<CompanionExchangeOutcome>();
    // Registered before the service is called, so a cancellation during that call counts too. It
    // only settles the outcome: the service is not told, and may still carry the request out.
    CancellationRegistration onCancel = cancel.onCancel([outcome] { outcome->settle(unanswered); });
    // The reply has to come on the main thread, because it settles the outcome directly and not
    // through post(). A reply of exactly documentLimit bytes is accepted; one byte more is
    // "responseUnconfirmed".
    callService(*service, method, std::move(document), [outcome](std::string reply) {
        if (reply.size() > CompanionFrame::documentLimit)
            outcome->settle(unanswered);
        else
            outcome->settle(std::move(reply));
    });
    // A service that replied before returning has already settled the outcome, and the coroutine
    // goes on without suspending.
    co_await CompanionExchangeOutcome::Settled{outcome.get()};
    onCancel = {};
    // take() moves the value out but leaves the outcome settled, so a reply arriving later is
    // still dropped.
    Exchanged result = outcome->take();
    co_return result;
}

// A status check either says whether the status answers the request or names what it found.
CompanionCheck answerCheck(bool answersRequest) { return answersRequest ? checkPassed() : CompanionCheck(unanswered); }
// Chosen when a check returns a CompanionCheck: its own failure then reaches the caller, where a
// plain false becomes "responseUnconfirmed".
CompanionCheck answerCheck(CompanionCheck check) { return check; }

// For inspections, which carry no request that a status could be compared with.
constexpr auto anyStatus = [](const auto&) { return true; };

// The replies of the launch wire are read with their own decoder; a carried failure, a reply that
// cannot be read and a status that fails its own check all come out of it.
template <class Status, class Check>
Expected<Status, CompanionFailure> readStatus(const Exchanged& reply,
                                              Expected<Status, CompanionFailure> (*decode)(std::string_view),
                                              Check answersRequest)
{
    if (!reply)
        return Unexpected{reply.error()};
    auto status = decode(*reply);
    if (!status)
        return Unexpected{status.error()};
    // Runs last, on a status that decoded properly, so a mismatch never hides a failure of the
    // exchange or one the decoder reported.
    if (const CompanionCheck check = answerCheck(answersRequest(*status)); !check)
        return Unexpected{check.error()};
    return std::move(*status);
}

} // namespace

CompanionServiceClient::CompanionServiceClient(std::shared_ptr<CompanionServiceProtocol> service)
    : exchange_(inProcess(std::move(service)))
{
}

CompanionServiceClient::CompanionServiceClient(Exchange exchange, std::function<Reach()> reach)
    : exchange_(std::move(exchange)), reach_(std::move(reach))
{
}

CompanionServiceClient::Exchange CompanionServiceClient::inProcess(std::shared_ptr<CompanionServiceProtocol> service)
{
    // The lambda is no coroutine itself. It copies the service into inProcessCall's frame, so a
    // running call doesn't depend on the lambda's captures.
    return [service](CompanionMethod method, std::string document, CancellationToken cancel) {
        return inProcessCall(service, method, std::move(document), std::move(cancel));
    };
}

QCoro::Task<CompanionClient::Answer<CompanionInspection>> CompanionServiceClient::inspect(CancellationToken cancel)
{
    const std::string none;
    const Exchanged reply = co_await exchange_(CompanionMethod::inspect, none, cancel);
    if (!reply)
        co_return Unexpected{reply.error()};
    Answer<CompanionInspection> inspection = CompanionInspection::decode(*reply);
    co_return inspection;
}

QCoro::Task<CompanionClient::Answer<CompanionOwnerConnection>> CompanionServiceClient::authorize(
    CompanionOwnerRequest request, CancellationToken cancel)
{
    // A request that cannot be written ends here with its own failure, before the exchange and its
    // look at the cancellation.
    const auto written = request.write();
    if (!written)
        co_return Unexpected{written.error()};
    const Exchanged reply = co_await exchange_(CompanionMethod::authorizeLocalOwner, *written, cancel);
    if (!reply)
        co_return Unexpected{reply.error()};
    // The decoder gets the request as well, to match the connection against it; the by-value
    // parameter is still alive after the wait.
    Answer<CompanionOwnerConnection> connection = CompanionOwnerReply::decode(*reply, request);
    co_return connection;
}

// Takes the document as a result, so callers can pass on what write() returned unexamined.
// Cancellation is looked at first: a cancelled call with an unwritable request answers
// "responseUnconfirmed", not the write failure.
QCoro::Task<CompanionServiceClient::Exchanged> CompanionServiceClient::call(CompanionMethod method,
                                                                       Exchanged document, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return unanswered;
    if (!document)
        co_return Unexpected{document.error()};
    const Exchanged reply = co_await exchange_(method, std::move(*document), cancel);
    // A settled outcome resumes its caller on a later turn of the main loop. A cancellation in
    // between comes too late to change the outcome, so it is checked again here and the reply
    // dropped.
    if (cancel.isCancelled())
        co_return unanswered;
    co_return reply;
}

QCoro::Task<CompanionClient::Answer<CompanionLaunchStatus>> CompanionServiceClient::inspectGatewayLaunch(
    CancellationToken cancel)
{
    const Exchanged none = std::string();
    const Exchanged reply = co_await call(CompanionMethod::inspectGatewayLaunch, none, cancel);
    Answer<CompanionLaunchStatus> status = readStatus(reply, &CompanionLaunchReply::decode, anyStatus);
    co_return status;
}

QCoro::Task<CompanionClient::Answer<CompanionLaunchStatus>> CompanionServiceClient::launch(
    CompanionLaunchRequest request, bool resume, CancellationToken cancel)
{
    // `resume` picks only the method; the document, the decoder and the check are the same for
    // both.
    const CompanionMethod method = resume ? CompanionMethod::resumeGatewayLaunch : CompanionMethod::startGateway;
    const Exchanged document = request.write();
    const Exchanged reply = co_await call(method, document, cancel);
    Answer<CompanionLaunchStatus> status = readStatus(
        reply, &CompanionLaunchReply::decode, [&request](const CompanionLaunchStatus& s) { return s.validate(request); });
    co_return status;
}

QCoro::Task<CompanionClient::Answer<CompanionInitializationStatus>> CompanionServiceClient::initializeGateway(
    CompanionInitializationRequest request, CancellationToken cancel)
{
    const Exchanged document = request.write();
    const Exchanged reply = co_await call(CompanionMethod::initializeGateway, document, cancel);
    Answer<CompanionInitializationStatus> status =
        readStatus(reply, &CompanionInitializationReply::decode,
                   [&request](const CompanionInitializationStatus& s) { return s.validate(request); });
    co_return status;
}

QCoro::Task<CompanionClient::Answer<CompanionRetirementStatus>> CompanionServiceClient::retireGatewayLaunch(
    CompanionRetirementRequest request, CancellationToken cancel)
{
    const Exchanged document = request.write();
    const Exchanged reply = co_await call(CompanionMethod::retireGatewayLaunch, document, cancel);
    Answer<CompanionRetirementStatus> status =
        readStatus(reply, &CompanionRetirementReply::decode, [&request](const CompanionRetirementStatus& s) {
            // All three must match. A status with the same operation and digest but another
            // retirementID belongs to a different retirement, and gives "responseUnconfirmed".
            return s.retirementID == request.retirementID && s.originalOperationID == request.originalOperationID
                   && s.originalIntentDigest == request.originalIntentDigest;
        });
    co_return status;
}

QCoro::Task<CompanionClient::Answer<CompanionStopStatus>> CompanionServiceClient::stopGatewayLaunch(
    CompanionStopRequest request, CancellationToken cancel)
{
    // The service has no stop method: the request's "action" tells a stop from a retirement.
    const Exchanged document = request.write();
    const Exchanged reply = co_await call(CompanionMethod::retireGatewayLaunch, document, cancel);
    Answer<CompanionStopStatus> status =
        readStatus(reply, &CompanionStopReply::decode, [&request](const CompanionStopStatus& s) {
            // As for a retirement, but with the stop's own ID: a status for an earlier stop of the
            // same launch does not answer this one.
            return s.stopID == request.stopID && s.originalOperationID == request.originalOperationID
                   && s.originalIntentDigest == request.originalIntentDigest;
        });
    co_return status;
}

QCoro::Task<CompanionClient::Answer<CompanionTransferStatus>> CompanionServiceClient::inspectGatewayTransfer(
    CancellationToken cancel)
{
    const Exchanged none = std::string();
    const Exchanged reply = co_await call(CompanionMethod::inspectGatewayTransfer, none, cancel);
    Answer<CompanionTransferStatus> status = readStatus(reply, &CompanionTransferReply::decode, anyStatus);
    co_return status;
}

QCoro::Task<CompanionClient::Answer<CompanionTransferStatus>> CompanionServiceClient::performGatewayTransfer(
    CompanionTransferRequest request, CancellationToken cancel)
{
    const Exchanged document = request.write();
    const Exchanged reply = co_await call(CompanionMethod::performGatewayTransfer, document, cancel);
    // A status that names no transfer answers any; one that names another does not.
    Answer<CompanionTransferStatus> status =
        readStatus(reply, &CompanionTransferReply::decode, [&request](const CompanionTransferStatus& s) {
            // With request "A", a status naming "B" is refused, while one naming none goes on to
            // the restore check.
            if (s.transferID && *s.transferID != request.transferID)
                return false;
            // Restore IDs count only when both sides carry one: "R1" against "R2" is refused, but
            // "R1" against a request without a restoreID passes.
            return !(s.restoreID && request.restoreID && *s.restoreID != *request.restoreID);
        });
    co_return status;
}

// has_value() reduces validate()'s result to yes or no, so whatever failure it names reaches the
// caller as "responseUnconfirmed". The rotation may still have taken effect, which the caller
// learns by inspecting again.
QCoro::Task<CompanionClient::Answer<CompanionRotationStatus>> CompanionServiceClient::rotateOwnerCredential(
    CompanionRotationRequest request, CancellationToken cancel)
{
    const Exchanged document = request.write();
    const Exchanged reply = co_await call(CompanionMethod::rotateOwnerCredential, document, cancel);
    // The same rotation of the same host, and a revision that moved: a rotation reporting the old
    // revision did not happen as far as the desk can tell.
    Answer<CompanionRotationStatus> status =
        readStatus(reply, &CompanionRotationReply::decode,
                   [&request](const CompanionRotationStatus& s) { return s.validate(request).has_value(); });
    co_return status;
}

} // namespace pelorin
