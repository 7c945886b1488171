#include "companion/protocol/CompanionOwnerRequest.h"

#include "companion/protocol/CompanionWire.h"

namespace pelorin {

Expected<CompanionOwnerRequest, CompanionWireError> CompanionOwnerRequest::decode(std::string_view document)
{
    const auto refused = [](const char* reason) {
        return Unexpected{CompanionWireError{CompanionFailure::invalidRequest, reason}};
    };
    if (document.size() > limit)
        return refused("longer than 4,096 bytes");
    const auto parsed = wire::parse(document);
    if (!parsed)
        return Unexpected{CompanionWireError{std::nullopt, "not JSON"}};
    if (!wire::hasExactKeys(*parsed, {"schema", "operationID", "expectedHostID", "expectedRevision"}))
        return refused("not exactly the four members");
    CompanionOwnerRequest request;
    try {
        request = wire::decodeRecord<CompanionOwnerRequest>(*parsed);
    } catch (const wire::Failure& f) {
        return Unexpected{CompanionWireError{std::nullopt, f.reason}};
    }
    if (request.schema != 2 || !CompanionWire::validHost(request.expectedHostID)
        || !CompanionWire::validRevision(request.expectedRevision))
        return refused("a member breaks its rule");
    // An authorization binds the owner token to this operation, so it has to name one.
    if (request.operationID.isZero())
        return refused("the zero operation");
    return request;
}

Expected<std::string, CompanionFailure> CompanionOwnerRequest::write() const
{
    std::string text = CompanionWire::encode(*this);
    if (!decode(text))
        return Unexpected{CompanionFailure::invalidRequest};
    return text;
}

} // namespace pelorin
