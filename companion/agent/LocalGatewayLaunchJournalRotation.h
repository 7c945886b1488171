#pragma once

// The owner credential's rotations while a launch runs: per sequence n a started record
// ("credential-rotation.<n>.pending.json") written before the rotation goes ahead, and a
// confirmed one ("credential-rotation.<n>.json") once it took effect, which repeats the started
// record and adds the revision then in force. The writers and the reading are journal members
// (LocalGatewayLaunchJournalRotation.cpp).

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <optional>

namespace pelorin {

struct LocalGatewayLaunchJournal::RotationRecords {
    CredentialRotation started;
    std::optional<CredentialRotation> confirmed;  // only the last rotation may lack it

    bool operator==(const RotationRecords&) const = default;
};

} // namespace pelorin
