#include "companion/agent/CompanionConnection.h"

#include "companion/protocol/CompanionWire.h"
#include "companion/protocol/CompanionLaunchWire.h"

namespace pelorin {

CompanionConnection::CompanionConnection(std::weak_ptr<CompanionPeerLink> peer, Context context)
    : peer_(std::move(peer)), context_(std::move(context))
{
}

std::shared_ptr<CompanionConnection> CompanionConnection::make(std::weak_ptr<CompanionPeerLink> peer, Context context)
{
    return std::shared_ptr<CompanionConnection>(new CompanionConnection(std::move(peer), std::move(context)));
}

std::string CompanionConnection::canonicalFailure(CompanionFailure failure)
{
    return R"({"error":")" + std::string(wireName(failure)) + R"(","schema":2})";
}

std::string CompanionConnection::plainFailure(CompanionFailure failure)
{
    return R"({"schema":2,"error":")" + std::string(wireName(failure)) + R"("})";
}

void CompanionConnection::inspect(Reply reply) { reply(plainFailure(CompanionFailure::unavailable)); }
void CompanionConnection::inspectGatewayLaunch(Reply reply) { reply(canonicalFailure(CompanionFailure::unavailable)); }
void CompanionConnection::startGateway(std::string, Reply reply) { reply(canonicalFailure(CompanionFailure::unavailable)); }
void CompanionConnection::resumeGatewayLaunch(std::string, Reply reply) { reply(canonicalFailure(CompanionFailure::unavailable)); }
void CompanionConnection::retireGatewayLaunch(std::string, Reply reply) { reply(canonicalFailure(CompanionFailure::unavailable)); }
void CompanionConnection::initializeGateway(std::string, Reply reply) { reply(canonicalFailure(CompanionFailure::unavailable)); }
void CompanionConnection::inspectGatewayTransfer(Reply reply) { reply(canonicalFailure(CompanionFailure::unavailable)); }
void CompanionConnection::performGatewayTransfer(std::string, Reply reply) { reply(canonicalFailure(CompanionFailure::unavailable)); }

bool CompanionConnection::stillAuthorized() { return false; }
CompanionConnection::StillAuthorized CompanionConnection::authorization()
{
    return [self = shared_from_this()] { return self->stillAuthorized(); };
}
void CompanionConnection::revoke() {}
bool CompanionConnection::revoked() const { return true; }
bool CompanionConnection::flagged(Flag) const { return false; }
bool CompanionConnection::take(Flag, std::initializer_list<Flag>) { return false; }
void CompanionConnection::clear(Flag) {}
void CompanionConnection::runTask(std::function<void()> task) { context_.run(std::move(task)); }

} // namespace pelorin
