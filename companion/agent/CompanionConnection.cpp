// What every request of a connection shares, and the inspection. The other requests go to the
// connection's parts.

#include "companion/agent/CompanionConnection.h"

#include "companion/protocol/CompanionInspection.h"
#include "companion/protocol/CompanionWire.h"

namespace pelorin {

CompanionConnection::CompanionConnection(std::weak_ptr<CompanionPeerLink> peer, Context context)
    : peer_(std::move(peer)), context_(std::move(context))
{
}

std::shared_ptr<CompanionConnection> CompanionConnection::make(std::weak_ptr<CompanionPeerLink> peer, Context context)
{
    return std::shared_ptr<CompanionConnection>(new CompanionConnection(std::move(peer), std::move(context)));
}

// ---- flags and the authorization check ----------------------------------------------------------

bool CompanionConnection::stillAuthorized()
{
    if (revoked())
        return false;
    const auto peer = peer_.lock();
    return peer && peer->acceptsPeer();
}

CompanionConnection::StillAuthorized CompanionConnection::authorization()
{
    return [self = shared_from_this()] { return self->stillAuthorized(); };
}

void CompanionConnection::revoke()
{
    const std::lock_guard guard(lock_);
    revoked_ = true;
}

bool CompanionConnection::revoked() const
{
    const std::lock_guard guard(lock_);
    return revoked_;
}

bool CompanionConnection::flagged(Flag flag) const
{
    const std::lock_guard guard(lock_);
    return flag == Flag::launching ? launching_ : authorizing_;
}

bool CompanionConnection::take(Flag flag, std::initializer_list<Flag> alsoTested)
{
    const std::lock_guard guard(lock_);
    const auto held = [this](Flag f) { return f == Flag::launching ? launching_ : authorizing_; };
    if (revoked_ || held(flag))
        return false;
    for (const Flag tested : alsoTested)
        if (held(tested))
            return false;
    (flag == Flag::launching ? launching_ : authorizing_) = true;
    return true;
}

void CompanionConnection::clear(Flag flag)
{
    const std::lock_guard guard(lock_);
    (flag == Flag::launching ? launching_ : authorizing_) = false;
}

void CompanionConnection::runTask(std::function<void()> task)
{
    context_.run(std::move(task));
}

void CompanionConnection::exclusive(Flag flag, Reply reply, std::string (*failure)(CompanionFailure),
                                    std::function<std::string()> body)
{
    // The flag is cleared once the work is done and before the reply leaves: a desk may send its
    // next request the moment it has the answer, and must not find this one still running. Every
    // path answers once.
    auto finish = [self = shared_from_this(), flag, reply, failure](std::function<std::string()> work) {
        std::string document;
        try {
            document = work();
        } catch (...) {
            document = failure(CompanionFailure::unavailable);
        }
        self->clear(flag);
        reply(std::move(document));
    };
    try {
        runTask([finish, body = std::move(body)]() mutable { finish(std::move(body)); });
    } catch (...) {
        // No task could be started: the request is answered here instead.
        finish([failure] { return failure(CompanionFailure::unavailable); });
    }
}

// ---- failures and replies -----------------------------------------------------------------------

std::string CompanionConnection::canonicalFailure(CompanionFailure failure)
{
    return R"({"error":")" + std::string(wireName(failure)) + R"(","schema":2})";
}

std::string CompanionConnection::plainFailure(CompanionFailure failure)
{
    return R"({"schema":2,"error":")" + std::string(wireName(failure)) + R"("})";
}

// ---- the requests its parts answer -------------------------------------------------------------

void CompanionConnection::authorizeLocalOwner(std::string request, Reply reply)
{
    authorize_.authorizeLocalOwner(std::move(request), std::move(reply));
}

void CompanionConnection::inspectGatewayLaunch(Reply reply) { launch_.inspectGatewayLaunch(std::move(reply)); }

void CompanionConnection::startGateway(std::string request, Reply reply)
{
    launch_.startGateway(std::move(request), std::move(reply));
}

void CompanionConnection::resumeGatewayLaunch(std::string request, Reply reply)
{
    launch_.resumeGatewayLaunch(std::move(request), std::move(reply));
}

void CompanionConnection::retireGatewayLaunch(std::string request, Reply reply)
{
    launch_.retireGatewayLaunch(std::move(request), std::move(reply));
}

void CompanionConnection::initializeGateway(std::string request, Reply reply)
{
    launch_.initializeGateway(std::move(request), std::move(reply));
}

void CompanionConnection::inspectGatewayTransfer(Reply reply) { transfer_.inspectGatewayTransfer(std::move(reply)); }

void CompanionConnection::performGatewayTransfer(std::string request, Reply reply)
{
    transfer_.performGatewayTransfer(std::move(request), std::move(reply));
}

void CompanionConnection::rotateOwnerCredential(std::string request, Reply reply)
{
    rotate_.rotateOwnerCredential(std::move(request), std::move(reply));
}

// ---- the inspection -----------------------------------------------------------------------------

void CompanionConnection::inspect(Reply reply)
{
    const auto answer = [&](CompanionInspection inspection) { reply(CompanionWire::encode(inspection)); };
    CompanionInspection failed;
    if (!stillAuthorized()) {
        failed.error = CompanionFailure::untrustedPeer;
        return answer(failed);
    }
    const auto snapshot = context_.state.inspect();
    if (!snapshot) {
        failed.error = snapshot.error();
        return answer(failed);
    }
    if (!stillAuthorized()) {
        failed.error = CompanionFailure::untrustedPeer;
        return answer(failed);
    }
    CompanionInspection inspection;
    inspection.hostID = snapshot->hostID;
    inspection.revision = snapshot->revision;
    answer(inspection);
}

} // namespace pelorin
