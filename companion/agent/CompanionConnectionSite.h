#pragma once

// What a connection's request parts work through: the connection's flags, its authorization
// check, its task runner and the owners its context names. The connection is the one site; a
// part holds it by reference and keeps it alive in the tasks it starts.

#include "companion/agent/CompanionLaunchOperations.h"
#include "companion/agent/CompanionTransferOperations.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/agent/LocalOwnerCredentials.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionServiceProtocol.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace pelorin {

class CompanionConnectionSite {
public:
    enum class Flag { launching, authorizing };
    using Reply = CompanionServiceProtocol::Reply;
    using StillAuthorized = std::function<bool()>;

    virtual ~CompanionConnectionSite() = default;

    // Not revoked, the peer still linked, and the peer still accepted.
    virtual bool stillAuthorized() = 0;
    // The same check as a callable that keeps the site alive, for the owners.
    virtual StillAuthorized authorization() = 0;
    // Takes `flag` unless the connection is revoked or `flag` or one of `alsoTested` is set.
    virtual bool take(Flag flag, std::initializer_list<Flag> alsoTested = {}) = 0;
    virtual void runTask(std::function<void()> task) = 0;
    // A state-changing request once its flag is taken: runs `body` in a task of its own, clears
    // the flag, then hands its document (or `failure` of unavailable when it throws) to `reply`.
    virtual void exclusive(Flag flag, Reply reply, std::string (*failure)(CompanionFailure),
                           std::function<std::string()> body) = 0;
    // The site itself, shared, for a task that may outlive the request's call.
    virtual std::shared_ptr<CompanionConnectionSite> hold() = 0;

    virtual const LocalGatewayState& state() const = 0;
    virtual const CompanionLaunchOperations& owner() const = 0;
    virtual const LocalOwnerCredentials& credentials() const = 0;
    virtual const CompanionTransferOperations& transferOwner() const = 0;
};

} // namespace pelorin
