/*
 * Judges whether the fields of a launch status fit together, first by themselves and then, in the
 * second overload, against the request it answers.
 */
#include "companion/protocol/CompanionLaunchStatus.h"

#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionWire.h"

namespace pelorin {

CompanionCheck CompanionLaunchStatus::validate() const
{
    if (const auto checked = selection.validate(); !checked)
        return checked;
    const auto refused = Unexpected{CompanionFailure::responseUnconfirmed};
    if (!stoppedByBootChange) {
        if (phase == CompanionLaunchPhase::available) {
            // An available gateway has no launch to describe, so an operation, a retirement or a
            // digest contradicts the phase.
            if (operationID || retirement != CompanionRetirementAvailability::unavailable || intentDigest)
                return refused;
            return checkPassed();
        }
    } else if (*stoppedByBootChange) {
        if (phase == CompanionLaunchPhase::available || retirement != CompanionRetirementAvailability::ready)
            return refused;
    } else {
        return refused; // false is never sent
    }
    if (!operationID || operationID->isZero())
        return refused;
    // An unavailable retirement may come without a digest, but one that is present is still
    // checked; ready and pending go to the digest check in either case.
    if (retirement == CompanionRetirementAvailability::unavailable && !intentDigest)
        return checkPassed();
    if (!CompanionWire::validRevision(intentDigest))
        return refused;
    return checkPassed();
}

CompanionCheck CompanionLaunchStatus::validate(const CompanionLaunchRequest& request) const
{
    if (const auto checked = validate(); !checked)
        return checked;
    // An absent operationID compares unequal to the request's, so a status without an operation
    // cannot answer it.
    if (operationID != request.operationID || selection != request.expected || phase == CompanionLaunchPhase::available)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return checkPassed();
}

} // namespace pelorin
