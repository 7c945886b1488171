// What every request of a connection shares, and the inspection. The launch requests are in
// CompanionConnectionLaunch.cpp, the transfer requests in CompanionConnectionTransfer.cpp.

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

CompanionFailure CompanionConnection::launchFailure(const LocalGatewayLaunchOwner::Error& error)
{
    return companionFailure(error);
}

CompanionLaunchStatus CompanionConnection::launchStatus(const LocalGatewayLaunchOwner::Status& status)
{
    CompanionLaunchStatus out;
    out.selection = status.selection;
    out.operationID = status.operationID;
    out.phase = status.phase;
    out.retirement = status.retirement;
    out.intentDigest = status.intentDigest;
    if (status.stoppedByBootChange)
        out.stoppedByBootChange = true;
    return out;
}

std::string CompanionConnection::canonicalFailure(CompanionFailure failure)
{
    return R"({"error":")" + std::string(wireName(failure)) + R"(","schema":2})";
}

std::string CompanionConnection::plainFailure(CompanionFailure failure)
{
    return R"({"schema":2,"error":")" + std::string(wireName(failure)) + R"("})";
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
