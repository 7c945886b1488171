#pragma once

#include "base/Expected.h"
#include "companion/protocol/WireEnumeration.h"

#include <iosfwd>
#include <variant>

namespace pelorin {

// The failure of every companion reply, carried by case name in its "error" member, and the
// error value that both programs pass around. The order is part of the protocol.
enum class CompanionFailure {
    unavailable,
    untrustedPeer,
    invalidRequest,
    setupMissing,
    unsafeLocalState,
    localStateChanged,
    gatewayUnverified,
    responseUnconfirmed,
    rotationNotStarted,
    rotationLimit,
    rotationUnsupported,
    stopNotOwned,
};

constexpr auto wireCases(CompanionFailure)
{
    using F = CompanionFailure;
    return std::to_array<WireCase<F>>({
        {F::unavailable, "unavailable"},
        {F::untrustedPeer, "untrustedPeer"},
        {F::invalidRequest, "invalidRequest"},
        {F::setupMissing, "setupMissing"},
        {F::unsafeLocalState, "unsafeLocalState"},
        {F::localStateChanged, "localStateChanged"},
        {F::gatewayUnverified, "gatewayUnverified"},
        {F::responseUnconfirmed, "responseUnconfirmed"},
        {F::rotationNotStarted, "rotationNotStarted"},
        {F::rotationLimit, "rotationLimit"},
        {F::rotationUnsupported, "rotationUnsupported"},
        {F::stopNotOwned, "stopNotOwned"},
    });
}

std::ostream& operator<<(std::ostream& out, CompanionFailure failure);

// The outcome of a check that has nothing to return.
using CompanionCheck = Expected<std::monostate, CompanionFailure>;

inline CompanionCheck checkPassed() { return std::monostate{}; }

} // namespace pelorin
