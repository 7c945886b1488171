#include "companion/protocol/CompanionRotation.h"

#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionWire.h"

namespace pelorin {
namespace {

bool validNonZeroHost(const std::string& host)
{
    return CompanionWire::validHost(host) && !Uuid::parse(host)->isZero();
}

} // namespace

CompanionCheck CompanionRotationRequest::validate() const
{
    if (schema != 2 || rotationID.isZero() || !validNonZeroHost(expectedHostID)
        || !CompanionWire::validRevision(expectedRevision))
        return Unexpected{CompanionFailure::invalidRequest};
    return checkPassed();
}

Expected<CompanionRotationRequest, CompanionFailure> CompanionRotationRequest::decode(std::string_view document)
{
    return CompanionLaunchWire::readRequest<CompanionRotationRequest>(document);
}

Expected<std::string, CompanionFailure> CompanionRotationRequest::write() const
{
    return CompanionLaunchWire::writeRequest(*this);
}

CompanionCheck CompanionRotationStatus::validate() const
{
    if (rotationID.isZero() || !validNonZeroHost(hostID) || !CompanionWire::validRevision(revision))
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return checkPassed();
}

CompanionCheck CompanionRotationStatus::validate(const CompanionRotationRequest& request) const
{
    if (!request.validate() || !validate() || rotationID != request.rotationID || hostID != request.expectedHostID
        || revision == request.expectedRevision)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return checkPassed();
}

Expected<CompanionRotationStatus, CompanionFailure> CompanionRotationReply::decode(std::string_view document)
{
    return CompanionLaunchWire::readReply<CompanionRotationReply>(document);
}

std::string CompanionRotationWire::encodeReply(const CompanionRotationReply& reply)
{
    return CompanionLaunchWire::encodeAnyReply(reply);
}

} // namespace pelorin
