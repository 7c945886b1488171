/*
 * Reads the recovery switch from its "default" entry alone; a missing map and a missing entry both
 * give false.
 */
#include "client/models/DriverStatus.h"

namespace pelorin {

bool DriverConfig::recoversAcrossGenerations() const
{
    if (!settleCrossGenerationRecovery)
        return false;
    const auto entry = settleCrossGenerationRecovery->find(QStringLiteral("default"));
    return entry != settleCrossGenerationRecovery->end() && entry->second;
}

} // namespace pelorin
