/*
 * Checks a launch request and converts it to and from canonical bytes; both directions run
 * validate(), so a request that breaks its rules is neither written nor accepted.
 */
#include "companion/protocol/CompanionLaunchRequest.h"

#include "companion/protocol/CompanionLaunchWire.h"

namespace pelorin {

CompanionCheck CompanionLaunchRequest::validate() const
{
    // Reading proves only that schema is a number, so its value is tested here.
    if (schema != 2 || operationID.isZero())
        return Unexpected{CompanionFailure::invalidRequest};
    return expected.validate();
}

Expected<CompanionLaunchRequest, CompanionFailure> CompanionLaunchRequest::decode(std::string_view document)
{
    return CompanionLaunchWire::readRequest<CompanionLaunchRequest>(document);
}

Expected<std::string, CompanionFailure> CompanionLaunchRequest::write() const
{
    return CompanionLaunchWire::writeRequest(*this);
}

} // namespace pelorin
