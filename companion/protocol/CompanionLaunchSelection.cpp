/*
 * Checks a launch selection field by field, stopping at the first fault; each one gives the same
 * failure, so the order does not show in the result.
 */
#include "companion/protocol/CompanionLaunchSelection.h"

#include "companion/protocol/CompanionWire.h"
#include "companion/protocol/Uuid.h"

namespace pelorin {

bool CompanionLaunchSelection::validRelease(std::string_view release)
{
    // "." and ".." consist of allowed characters but name existing folders, so the loop alone
    // would let them through.
    if (release.empty() || release.size() > 128 || release == "." || release == "..")
        return false;
    for (const char c : release) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                             || c == '.' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

CompanionCheck CompanionLaunchSelection::validate() const
{
    const auto host = Uuid::parse(hostID);
    // Comparing with lowerText() admits one spelling per host: an ID with "A" in it parses, but
    // differs from its lower-case form and is refused.
    if (!host || host->lowerText() != hostID || host->isZero())
        return Unexpected{CompanionFailure::invalidRequest};
    for (const std::string* digest : {&revision, &packageDigest, &launchSelectionDigest, &configSelectionDigest})
        if (!CompanionWire::validRevision(*digest))
            return Unexpected{CompanionFailure::invalidRequest};
    if (!validRelease(packageRelease))
        return Unexpected{CompanionFailure::invalidRequest};
    return checkPassed();
}

} // namespace pelorin
