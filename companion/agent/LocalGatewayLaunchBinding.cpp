#include "companion/agent/LocalGatewayLaunchBinding.h"

#include "companion/protocol/CompanionWire.h"
#include "companion/protocol/Uuid.h"

#include <exception>

namespace pelorin {

Expected<std::string, CompanionFailure> LocalGatewayLaunchBinding::canonicalData() const
{
    const auto refused = Unexpected{CompanionFailure::invalidRequest};
    if (schema != 1)
        return refused;
    // Only the lower-case hyphenated text: the runtime compares it byte for byte.
    const auto operation = Uuid::parse(operationID);
    if (!operation || operation->lowerText() != operationID || operation->isZero())
        return refused;
    if (nodePID <= 0)
        return refused;
    if (!CompanionWire::validRevision(intentDigest) || !CompanionWire::validRevision(executionGateDigest)
        || !CompanionWire::validRevision(configSelectionDigest))
        return refused;
    std::string document;
    try {
        document = wire::sortedText(wire::encodeRecord(*this));
    } catch (const std::exception&) {
        return refused;
    }
    return bounded(std::move(document));
}

std::optional<std::string> LocalGatewayLaunchBinding::operationOf(std::string_view document)
{
    if (document.size() > limit)
        return std::nullopt;
    try {
        const auto binding = wire::decodeRecord<LocalGatewayLaunchBinding>(wire::Json::parse(document));
        // Only what canonicalData would write again byte for byte.
        const auto written = binding.canonicalData();
        if (!written || *written != document)
            return std::nullopt;
        return binding.operationID;
    } catch (const wire::Failure&) {
        return std::nullopt;
    } catch (const std::exception&) {  // not JSON
        return std::nullopt;
    }
}

Expected<std::string, CompanionFailure> LocalGatewayLaunchBinding::bounded(std::string document)
{
    if (document.size() > limit)
        return Unexpected{CompanionFailure::invalidRequest};
    return document;
}

} // namespace pelorin
