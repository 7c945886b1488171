// The rotation's collaborators as the companion runs them, and the in-memory store of the tokens
// of rotations that may still have to reach the gateway.

#include "companion/agent/LocalOwnerRotation.h"

#include "companion/agent/LocalGatewayColdTransferJournal.h"
#include "companion/agent/LocalGatewayInitialization.h"
#include "companion/agent/LocalGatewayLaunchOwnerLive.h"

namespace pelorin {

// Keeps replacement tokens in memory under their rotation ids and builds the collaborators a live
// rotation runs with. A token is handed out only while its digest matches the journal record's,
// and the store's mutex is held for each lookup and change. The collaborators capture the state
// directory and the authorization check by value, so they stay usable after the arguments of live
// are gone. Their results are brought to the rotation's own error type, so a caller handles one
// kind of failure.
std::optional<std::string> LocalOwnerRotation::CommittedValues::value(
    const LocalGatewayLaunchJournal::CredentialRotation& rotation)
{
    const std::lock_guard guard(lock);
    const auto found = values.find(rotation.rotationID);
    if (found == values.end() || digest(found->second) != rotation.tokenSHA256)
        return std::nullopt;
    return found->second;
}

// The token is taken by value and moved into the map, overwriting whatever was kept under the same
// id.
void LocalOwnerRotation::CommittedValues::store(const Uuid& rotationID, std::string token)
{
    const std::lock_guard guard(lock);
    values[rotationID] = std::move(token);
}

void LocalOwnerRotation::CommittedValues::remove(const Uuid& rotationID)
{
    const std::lock_guard guard(lock);
    values.erase(rotationID);
}

auto LocalOwnerRotation::Dependencies::live(const LocalGatewayState& state, const StillAuthorized& stillAuthorized)
    -> Dependencies
{
    using Owner = LocalGatewayLaunchOwner;
    Dependencies d;
    d.exclusive = [state](const std::function<Result<Done>()>& step) -> Result<Done> {
        // The step's own error is kept beside the lock's, which only knows its own kinds.
        std::optional<Error> stepError;
        const auto held = LocalGatewayLaunchOwnerLive::exclusiveAdmission(state, [&]() -> Owner::Result<Owner::Done> {
            auto done = step();
            if (done)
                return Owner::Done{};
            // Set only when the step ran and failed. When the admission is refused before the step
            // runs, stepError stays empty and the admission's own error is translated below, with
            // unavailable for the kinds that have no counterpart.
            stepError = done.error();
            return Unexpected{Owner::Error{Owner::Failure::unavailable}};
        });
        if (stepError)
            return Unexpected{*stepError};
        if (held)
            return Done{};
        if (const auto* failure = std::get_if<CompanionFailure>(&held.error()))
            return Unexpected{Error{*failure}};
        if (const auto* failure = std::get_if<LocalGatewayLaunchJournal::Failure>(&held.error()))
            return Unexpected{Error{*failure}};
        return Unexpected{Error{CompanionFailure::unavailable}};
    };
    // While a transfer or restore holds the state directory, its owner credential stays as it is.
    d.requireNoPendingTransfer = [state]() -> Result<Done> {
        const auto blocked = LocalGatewayColdTransferJournal(state).blocksNativeLaunch();
        if (!blocked)
            return Unexpected{Error{blocked.error()}};
        if (*blocked)
            return Unexpected{Error{CompanionFailure::responseUnconfirmed}};
        return Done{};
    };
    // stillAuthorized is handed on to the installation's check, so the caller's authorization can
    // be asked again while that check runs.
    d.requireRotationSupport = [state, stillAuthorized]() -> Result<Done> {
        const auto supported = LocalGatewayInitialization(state).requireRotationSupport(stillAuthorized);
        if (!supported)
            return Unexpected{Error{supported.error()}};
        return Done{};
    };
    d.recordInitialization = [state, stillAuthorized](const LocalGatewayLaunchJournal::CredentialRotation& confirmed) {
        return LocalOwnerRotation::link(confirmed, state, stillAuthorized);
    };
    d.generate = [] { return LocalOwnerRotation::generate(); };
    // A plain pointer is enough here, since the shared store is a function-local static that no
    // Dependencies owns.
    d.values = &CommittedValues::shared();
    return d;
}

} // namespace pelorin
