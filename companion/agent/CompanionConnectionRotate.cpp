// The owner-credential rotation request: the desk asks for a new owner token of the running
// gateway. Only three failures reach the desk as they are; every other one, an unknown outcome at
// the gateway included, is followed by a recovery that settles what became of this rotation id,
// and the desk gets that.

#include "companion/agent/CompanionConnectionRotate.h"

#include "companion/agent/LocalGatewayReadiness.h"
#include "companion/agent/LocalGatewayUnixHTTP.h"
#include "companion/agent/LocalOwnerRotation.h"
#include "companion/protocol/CompanionRotation.h"

#include <memory>

namespace pelorin {
namespace {

using Readiness = LocalGatewayReadiness;
using Rotation = LocalOwnerRotation;

std::string rotationReplyFailure(CompanionFailure failure)
{
    CompanionRotationReply reply;
    reply.error = failure;
    return CompanionRotationWire::encodeReply(reply);
}

std::string rotationReplyStatus(const Rotation::Outcome& outcome)
{
    CompanionRotationReply reply;
    reply.status = CompanionRotationStatus{outcome.rotationID, outcome.hostID, outcome.revision};
    return CompanionRotationWire::encodeReply(reply);
}

// One attempt: the readiness for rotation, the socket client, and the installation's rotation.
Rotation::Result<Rotation::Outcome> rotationAttempt(const std::shared_ptr<CompanionConnectionSite>& self,
                                                   const CompanionRotationRequest& request)
{
    const auto& credentials = self->credentials();
    const LocalGatewayState state = self->state();
    const auto stillAuthorized = self->authorization();
    const auto dependencies = credentials.readinessDependencies();

    auto captured = Readiness::captureForRotation(state, stillAuthorized, dependencies);
    if (!captured)
        return Unexpected{captured.error()};
    const Readiness readiness = std::move(*captured);

    LocalGatewayUnixHTTP::Configuration http;
    http.state = state;
    http.timeout = 8;
    http.originalSocket = readiness.socket();
    http.validateOriginal = [readiness] {
        const auto node = readiness.validateForRotation();
        if (!node)
            return CompanionCheck(Unexpected{
                Readiness::companionFailureOf(node.error()).value_or(CompanionFailure::gatewayUnverified)});
        return checkPassed();
    };
    http.absoluteDeadline = readiness.absoluteDeadline();
    http.validateAdmission = [stillAuthorized] {
        return stillAuthorized() ? checkPassed() : CompanionCheck(Unexpected{CompanionFailure::untrustedPeer});
    };
    http.now = dependencies.now;
    const auto client = std::make_shared<const LocalGatewayUnixHTTP>(std::move(http));

    Rotation rotation{state, readiness, {}, {}, credentials.rotationDependencies(state, stillAuthorized)};
    rotation.rotate = [client](std::string_view presented, std::string_view replacement) -> Rotation::Result<Rotation::Done> {
        const auto body = client->rotateOwnerCredential(presented, replacement).get();
        if (!body)
            return Unexpected{Readiness::Error{body.error()}};
        return Rotation::Done{};
    };
    rotation.validateAdmission = [stillAuthorized]() -> Rotation::Result<Rotation::Done> {
        if (!stillAuthorized())
            return Unexpected{Readiness::Error{CompanionFailure::untrustedPeer}};
        return Rotation::Done{};
    };
    return credentials.perform(rotation, request, stillAuthorized);
}

std::string rotateCredential(const std::shared_ptr<CompanionConnectionSite>& self,
                             const CompanionRotationRequest& request)
{
    const auto& credentials = self->credentials();
    if (!credentials.perform || !credentials.rotationDependencies)
        return rotationReplyFailure(CompanionFailure::unavailable);

    const auto attempt = rotationAttempt(self, request);
    if (attempt) {
        if (!self->stillAuthorized())
            return rotationReplyFailure(CompanionFailure::untrustedPeer);
        return rotationReplyStatus(*attempt);
    }
    if (Rotation::definiteRefusal(attempt.error()))
        return rotationReplyFailure(*Readiness::companionFailureOf(attempt.error()));
    // A desk that is gone gets no recovery: its next request on a new connection settles it.
    if (!self->stillAuthorized())
        return rotationReplyFailure(CompanionFailure::untrustedPeer);
    // Without a recovery the rotation's own failure is the answer.
    if (!credentials.recover || !credentials.recovery)
        return rotationReplyFailure(
            Readiness::companionFailureOf(attempt.error()).value_or(CompanionFailure::responseUnconfirmed));

    const auto stillAuthorized = self->authorization();
    const LocalGatewayState state = self->state();
    const auto recovered = credentials.recover(request, state, credentials.recovery(state, stillAuthorized), stillAuthorized);
    if (!recovered)
        return rotationReplyFailure(
            Readiness::companionFailureOf(recovered.error()).value_or(CompanionFailure::responseUnconfirmed));
    if (!self->stillAuthorized())
        return rotationReplyFailure(CompanionFailure::untrustedPeer);
    return rotationReplyStatus(*recovered);
}

} // namespace

void CompanionConnectionRotate::rotateOwnerCredential(std::string document, Reply reply)
{
    if (!site_.stillAuthorized())
        return reply(rotationReplyFailure(CompanionFailure::untrustedPeer));
    auto request = CompanionRotationRequest::decode(document);
    if (!request)
        return reply(rotationReplyFailure(CompanionFailure::invalidRequest));
    // Exclusive with every state-changing request of the connection and with its authorization.
    if (!site_.take(Flag::launching, {Flag::authorizing}))
        return reply(rotationReplyFailure(CompanionFailure::unavailable));
    site_.exclusive(Flag::launching, std::move(reply), &rotationReplyFailure,
                    [self = site_.hold(), request = std::move(*request)] { return rotateCredential(self, request); });
}

} // namespace pelorin
