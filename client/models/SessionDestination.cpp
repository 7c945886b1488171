#include "client/models/SessionDestination.h"

namespace pelorin {

size_t qHash(const SessionDestination& destination, size_t seed) noexcept
{
    // The set keeps its elements sorted, so equal sets hash alike whatever order they came in.
    const size_t aliases = qHashRange(destination.aliases.begin(), destination.aliases.end());
    const int detected = destination.detectedProcess ? int(*destination.detectedProcess) : -1;
    return qHashMulti(seed, destination.hostID, aliases, detected);
}

} // namespace pelorin
