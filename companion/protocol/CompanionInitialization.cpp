#include "companion/protocol/CompanionInitialization.h"

#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionWire.h"

namespace pelorin {

CompanionCheck CompanionInitializationRequest::validate() const
{
    if (schema != 2 || operationID.isZero())
        return Unexpected{CompanionFailure::invalidRequest};
    return checkPassed();
}

Expected<CompanionInitializationRequest, CompanionFailure> CompanionInitializationRequest::decode(
    std::string_view document)
{
    return CompanionLaunchWire::readRequest<CompanionInitializationRequest>(document);
}

Expected<std::string, CompanionFailure> CompanionInitializationRequest::write() const
{
    return CompanionLaunchWire::writeRequest(*this);
}

CompanionCheck CompanionInitializationStatus::validate() const
{
    const auto host = Uuid::parse(hostID);
    if (operationID.isZero() || !host || host->lowerText() != hostID || host->isZero()
        || !CompanionWire::validRevision(revision))
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return checkPassed();
}

CompanionCheck CompanionInitializationStatus::validate(const CompanionInitializationRequest& request) const
{
    if (!request.validate())
        return Unexpected{CompanionFailure::invalidRequest};
    if (const auto checked = validate(); !checked)
        return checked;
    if (operationID != request.operationID)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return checkPassed();
}

Expected<CompanionInitializationStatus, CompanionFailure> CompanionInitializationReply::decode(
    std::string_view document)
{
    return CompanionLaunchWire::readReply<CompanionInitializationReply>(document);
}

std::string CompanionInitializationWire::encodeReply(const CompanionInitializationReply& reply)
{
    return CompanionLaunchWire::encodeAnyReply(reply);
}

} // namespace pelorin
