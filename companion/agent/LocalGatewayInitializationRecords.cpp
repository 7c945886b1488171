#include "companion/agent/LocalGatewayInitializationRecords.h"

namespace pelorin {

std::optional<std::string> canonicalInstallationText(const wire::Json& value)
{
    try {
        return wire::sortedText(value);
    } catch (const std::exception&) {
        // A text member that is not UTF-8 has no canonical form.
        return std::nullopt;
    }
}

} // namespace pelorin
