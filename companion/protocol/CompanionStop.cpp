/*
 * Checks the stop messages and passes their reading and writing to CompanionLaunchWire. The
 * validate methods hold the rules that tie the identifiers, the digest and the launch together.
 */
#include "companion/protocol/CompanionStop.h"

#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionWire.h"

namespace pelorin {

CompanionCheck CompanionStopRequest::validate() const
{
    // The stop has its own identifier, so one equal to the operation it is meant to stop is
    // refused.
    if (schema != 2 || stopID.isZero() || originalOperationID.isZero() || stopID == originalOperationID
        || !CompanionWire::validRevision(originalIntentDigest))
        return Unexpected{CompanionFailure::invalidRequest};
    return checkPassed();
}

Expected<CompanionStopRequest, CompanionFailure> CompanionStopRequest::decode(std::string_view document)
{
    return CompanionLaunchWire::readRequest<CompanionStopRequest>(document);
}

Expected<std::string, CompanionFailure> CompanionStopRequest::write() const
{
    return CompanionLaunchWire::writeRequest(*this);
}

CompanionCheck CompanionStopStatus::validate() const
{
    // The request's rules apply again to the repeated fields, but a breach now counts as an
    // unconfirmed response.
    const auto refused = Unexpected{CompanionFailure::responseUnconfirmed};
    if (schema != 2 || stopID.isZero() || originalOperationID.isZero() || stopID == originalOperationID
        || !CompanionWire::validRevision(originalIntentDigest))
        return refused;
    // The launch is checked before its fields are compared, and its own failure is passed on
    // unchanged.
    if (const auto checked = launch.validate(); !checked)
        return checked;
    // Another launch, or none: the one asked about is no longer current.
    if (launch.operationID != originalOperationID)
        return checkPassed();
    // Reached only while the launch is still the one named. For a stop of A, a launch B has passed
    // above without its digest being compared, while a launch A must carry the same digest and a
    // retirement that is not unavailable.
    if (launch.retirement == CompanionRetirementAvailability::unavailable
        || launch.intentDigest != originalIntentDigest)
        return refused;
    return checkPassed();
}

Expected<CompanionStopStatus, CompanionFailure> CompanionStopReply::decode(std::string_view document)
{
    return CompanionLaunchWire::readReply<CompanionStopReply>(document);
}

std::string CompanionLaunchWire::encodeStopReply(const CompanionStopReply& reply) { return encodeAnyReply(reply); }

} // namespace pelorin
