#include "companion/protocol/CompanionRetirement.h"

#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionWire.h"

namespace pelorin {

CompanionCheck CompanionRetirementRequest::validate() const
{
    if (schema != 2 || retirementID.isZero() || originalOperationID.isZero() || retirementID == originalOperationID
        || !CompanionWire::validRevision(originalIntentDigest))
        return Unexpected{CompanionFailure::invalidRequest};
    return checkPassed();
}

Expected<CompanionRetirementRequest, CompanionFailure> CompanionRetirementRequest::decode(std::string_view document)
{
    return CompanionLaunchWire::readRequest<CompanionRetirementRequest>(document);
}

Expected<std::string, CompanionFailure> CompanionRetirementRequest::write() const
{
    return CompanionLaunchWire::writeRequest(*this);
}

CompanionCheck CompanionRetirementStatus::validate() const
{
    const auto refused = Unexpected{CompanionFailure::responseUnconfirmed};
    if (schema != 2 || retirementID.isZero() || originalOperationID.isZero() || retirementID == originalOperationID
        || !CompanionWire::validRevision(originalIntentDigest))
        return refused;
    if (const auto checked = launch.validate(); !checked)
        return checked;
    const bool stillCurrent = launch.operationID == originalOperationID;
    if (completed && stillCurrent)
        return refused; // a finished retirement no longer shows the launch it retired
    if (!completed && (!stillCurrent || launch.retirement != CompanionRetirementAvailability::pending))
        return refused;
    return checkPassed();
}

Expected<CompanionRetirementStatus, CompanionFailure> CompanionRetirementReply::decode(std::string_view document)
{
    return CompanionLaunchWire::readReply<CompanionRetirementReply>(document);
}

std::string CompanionLaunchWire::encodeRetirementReply(const CompanionRetirementReply& reply)
{
    return encodeAnyReply(reply);
}

} // namespace pelorin
