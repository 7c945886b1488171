// The owner authorization request: the desk becomes the local owner of the running gateway. The
// agent answers with the loopback endpoint and the owner token only once the gateway behind the
// private socket is proven to be the one the state directory describes (and, when the agent
// launched it, its own launch's node), with nothing changed while it checked. Nothing is written
// here; the node-ready record is the readiness's.

#include "companion/agent/CompanionConnectionAuthorize.h"

#include "companion/agent/LocalGatewayReadiness.h"
#include "companion/agent/LocalGatewayUnixHTTP.h"
#include "companion/agent/LocalOwnerAuthorization.h"
#include "companion/protocol/CompanionOwnerReply.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionWire.h"

#include <memory>

namespace pelorin {
namespace {

using Readiness = LocalGatewayReadiness;

std::string ownerReplyFailure(CompanionFailure failure)
{
    CompanionOwnerReply reply;
    reply.error = failure;
    return CompanionWire::encode(reply);
}

// A failure the handler did not decide itself: a companion failure as it is, anything else as an
// unverified gateway.
CompanionFailure ownerFailure(const Readiness::Error& error)
{
    return Readiness::companionFailureOf(error).value_or(CompanionFailure::gatewayUnverified);
}

CompanionCheck ownerCheck(const Readiness::Result<Readiness::Done>& result)
{
    if (!result)
        return Unexpected{ownerFailure(result.error())};
    return checkPassed();
}

std::string authorizeOwner(const std::shared_ptr<CompanionConnectionSite>& self, const CompanionOwnerRequest& request)
{
    const auto& credentials = self->credentials();
    if (!credentials.authorize)
        return ownerReplyFailure(CompanionFailure::unavailable);
    const LocalGatewayState state = self->state();
    const auto stillAuthorized = self->authorization();
    const auto dependencies = credentials.readinessDependencies();

    auto captured = Readiness::capture(state, stillAuthorized, dependencies);
    if (!captured)
        return ownerReplyFailure(ownerFailure(captured.error()));
    const std::optional<Readiness> readiness = std::move(*captured);

    // Without a launch of its own the agent answers only while none appears.
    std::function<Readiness::Result<Readiness::Done>()> admission =
        [stillAuthorized, state, owned = readiness.has_value()]() -> Readiness::Result<Readiness::Done> {
        if (!stillAuthorized())
            return Unexpected{Readiness::Error{CompanionFailure::untrustedPeer}};
        if (!owned)
            return Readiness::requireUnowned(state);
        return Readiness::Done{};
    };

    LocalGatewayUnixHTTP::Configuration http;
    http.state = state;
    http.timeout = 8;
    http.validateAdmission = [admission] { return ownerCheck(admission()); };
    http.now = dependencies.now;
    if (readiness) {
        http.originalSocket = readiness->socket();
        http.validateOriginal = [readiness] {
            const auto node = readiness->validate();
            return node ? checkPassed() : CompanionCheck(Unexpected{ownerFailure(node.error())});
        };
        http.absoluteDeadline = readiness->absoluteDeadline();
    }
    const auto client = std::make_shared<const LocalGatewayUnixHTTP>(std::move(http));

    LocalOwnerAuthorization authorization;
    authorization.state = state;
    authorization.read = [client](std::string_view path, std::string_view token)
        -> LocalOwnerAuthorization::Result<std::string> {
        auto body = client->read(path, token).get();
        if (!body)
            return Unexpected{Readiness::Error{body.error()}};
        return std::move(*body);
    };
    authorization.readiness = readiness;
    authorization.validateAdmission = admission;

    auto connection = credentials.authorize(authorization, request, stillAuthorized);
    if (!connection)
        return ownerReplyFailure(ownerFailure(connection.error()));
    // The token leaves only while the desk is still the one admitted.
    if (!self->stillAuthorized())
        return ownerReplyFailure(CompanionFailure::untrustedPeer);
    CompanionOwnerReply reply;
    reply.connection = std::move(*connection);
    return CompanionWire::encode(reply);
}

} // namespace

void CompanionConnectionAuthorize::authorizeLocalOwner(std::string document, Reply reply)
{
    if (!site_.stillAuthorized())
        return reply(ownerReplyFailure(CompanionFailure::untrustedPeer));
    auto request = CompanionOwnerRequest::decode(document);
    if (!request)
        return reply(ownerReplyFailure(CompanionFailure::invalidRequest));
    // Beside a launch, stop, retirement, initialization or transfer of the same connection; only
    // another authorization or a rotation excludes it.
    if (!site_.take(Flag::authorizing))
        return reply(ownerReplyFailure(CompanionFailure::unavailable));
    site_.exclusive(Flag::authorizing, std::move(reply), &ownerReplyFailure,
                    [self = site_.hold(), request = std::move(*request)] { return authorizeOwner(self, request); });
}

} // namespace pelorin
