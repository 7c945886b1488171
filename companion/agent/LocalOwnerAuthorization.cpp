// The owner token leaves the agent only after the gateway behind the private socket has accepted
// that very token as the owner's, for the host the state directory names, and after the
// directory and the token read the same at the end as at the start. Every step re-checks the
// caller, so a revoked desk learns nothing more.

#include "companion/agent/LocalOwnerAuthorization.h"

#include <exception>

namespace pelorin {
namespace local_owner_authorization {

using Error = LocalOwnerAuthorization::Error;
using Done = LocalOwnerAuthorization::Done;
template <class T>
using Result = LocalOwnerAuthorization::Result<T>;

Unexpected<Error> failure(CompanionFailure failure)
{
    return Unexpected{Error{failure}};
}

template <class T>
Result<T> lifted(Expected<T, CompanionFailure> value)
{
    if (!value)
        return failure(value.error());
    return std::move(*value);
}

struct Run {
    const LocalOwnerAuthorization& authorization;
    const CompanionOwnerRequest& request;
    const LocalOwnerAuthorization::StillAuthorized& stillAuthorized;
    LocalGatewaySnapshot snapshot;
    std::string token;

    Result<Done> guard() const
    {
        if (!stillAuthorized())
            return failure(CompanionFailure::untrustedPeer);
        if (!authorization.validateAdmission)
            return Done{};
        return authorization.validateAdmission();
    }

    Result<Done> validateReadiness() const
    {
        if (!authorization.readiness)
            return Done{};
        const auto node = authorization.readiness->validate();
        if (!node)
            return Unexpected{node.error()};
        return Done{};
    }

    // The directory still shows the snapshot and the token read at the start.
    Result<Done> unchanged() const
    {
        const auto current = lifted(authorization.state.inspect());
        if (!current)
            return Unexpected{current.error()};
        if (current->hostID != snapshot.hostID || current->revision != snapshot.revision)
            return failure(CompanionFailure::localStateChanged);
        const auto again = lifted(authorization.state.credential(snapshot));
        if (!again)
            return Unexpected{again.error()};
        if (*again != token)
            return failure(CompanionFailure::localStateChanged);
        return Done{};
    }

    // Inside the readiness's acceptance a revoked desk reads as a changed state: the record the
    // check guards must not be written for a caller that left.
    Result<Done> credentialCheck() const
    {
        if (!stillAuthorized())
            return failure(CompanionFailure::localStateChanged);
        return unchanged();
    }

    Result<CompanionOwnerConnection> perform()
    {
        if (auto passed = guard(); !passed)
            return Unexpected{passed.error()};
        auto inspected = lifted(authorization.state.inspect());
        if (!inspected)
            return Unexpected{inspected.error()};
        snapshot = std::move(*inspected);
        // Not one request reaches the gateway for an installation the desk did not expect.
        if (snapshot.hostID != request.expectedHostID || snapshot.revision != request.expectedRevision)
            return failure(CompanionFailure::localStateChanged);
        if (auto node = validateReadiness(); !node)
            return Unexpected{node.error()};
        auto credential = lifted(authorization.state.credential(snapshot));
        if (!credential)
            return Unexpected{credential.error()};
        token = std::move(*credential);

        auto body = authorization.read("devices/self", token);
        if (!body)
            return Unexpected{body.error()};
        if (auto passed = afterRead(); !passed)
            return Unexpected{passed.error()};
        const auto access = LocalOwnerAuthorization::decode<LocalOwnerAuthorization::OwnerAccess>(*body);
        if (!access)
            return Unexpected{access.error()};
        if (access->hostId != snapshot.hostID || access->access != "owner" || !access->deviceIsNull)
            return failure(CompanionFailure::gatewayUnverified);

        body = authorization.read("runtime/status", token);
        if (!body)
            return Unexpected{body.error()};
        if (auto passed = afterRead(); !passed)
            return Unexpected{passed.error()};
        const auto runtime = LocalOwnerAuthorization::decode<LocalOwnerAuthorization::RuntimeIdentity>(*body);
        if (!runtime)
            return Unexpected{runtime.error()};
        if (runtime->hostId != snapshot.hostID || !runtime->ready || runtime->protocolVersion != 1
            || !runtime->capabilities.durableOperations || !runtime->capabilities.eventReplay)
            return failure(CompanionFailure::gatewayUnverified);

        body = authorization.read("setup/local-transport", token);
        if (!body)
            return Unexpected{body.error()};
        if (auto passed = guard(); !passed)
            return Unexpected{passed.error()};
        auto endpoint = CompanionLocalEndpoint::decode(*body, snapshot.hostID);
        if (!endpoint)
            return failure(CompanionFailure::gatewayUnverified);

        if (authorization.readiness) {
            if (auto node = validateReadiness(); !node)
                return Unexpected{node.error()};
            const auto offer = authorization.read("setup/local-ready", token);
            if (!offer)
                return Unexpected{offer.error()};
            if (!stillAuthorized())
                return failure(CompanionFailure::untrustedPeer);
            const auto accepted =
                authorization.readiness->accept(*offer, *endpoint, [this] { return credentialCheck(); });
            if (!accepted)
                return Unexpected{accepted.error()};
        }

        if (auto same = unchanged(); !same)
            return Unexpected{same.error()};
        if (auto passed = guard(); !passed)
            return Unexpected{passed.error()};
        return CompanionOwnerConnection{request.operationID, snapshot.hostID, snapshot.revision, std::move(*endpoint),
                                        token};
    }

    Result<Done> afterRead() const
    {
        if (auto passed = guard(); !passed)
            return passed;
        return validateReadiness();
    }
};

} // namespace local_owner_authorization

template <class R>
auto LocalOwnerAuthorization::decode(std::string_view body) -> Result<R>
{
    using local_owner_authorization::failure;
    if (body.size() > answerLimit)
        return failure(CompanionFailure::gatewayUnverified);
    const auto json = wire::parse(body);
    if (!json)
        return failure(CompanionFailure::gatewayUnverified);
    try {
        return wire::decodeRecord<R>(*json);
    } catch (const wire::Failure&) {
        return failure(CompanionFailure::gatewayUnverified);
    } catch (const std::exception&) {
        return failure(CompanionFailure::gatewayUnverified);
    }
}

template auto LocalOwnerAuthorization::decode<LocalOwnerAuthorization::OwnerAccess>(std::string_view)
    -> Result<OwnerAccess>;
template auto LocalOwnerAuthorization::decode<LocalOwnerAuthorization::RuntimeIdentity>(std::string_view)
    -> Result<RuntimeIdentity>;

auto LocalOwnerAuthorization::authorize(const LocalOwnerAuthorization& authorization,
                                        const CompanionOwnerRequest& request,
                                        const StillAuthorized& stillAuthorized) -> Result<CompanionOwnerConnection>
{
    return local_owner_authorization::Run{authorization, request, stillAuthorized, {}, {}}.perform();
}

} // namespace pelorin
