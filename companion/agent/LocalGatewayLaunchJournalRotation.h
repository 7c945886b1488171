#pragma once

// The owner credential's rotations while a launch runs: per sequence n a started record
// ("credential-rotation.<n>.pending.json") written before the rotation goes ahead, and a
// confirmed one ("credential-rotation.<n>.json") once it took effect, which repeats the started
// record and adds the revision then in force. The journal's rotation writers are this class's.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <functional>
#include <optional>
#include <vector>

namespace pelorin {

struct LocalGatewayLaunchJournal::RotationRecords {
    CredentialRotation started;
    std::optional<CredentialRotation> confirmed;  // only the last rotation may lack it

    bool operator==(const RotationRecords&) const = default;
};

class LocalGatewayLaunchJournalRotation {
public:
    using Journal = LocalGatewayLaunchJournal;

    // Writes through `journal`, which must outlive this.
    explicit LocalGatewayLaunchJournalRotation(const Journal& journal) : journal_(journal) {}

    // Every rotation of the launch, sequence 1 first, checked as one chain of revisions.
    static Journal::Result<std::vector<Journal::RotationRecords>> rotationRecords(int operation,
                                                                                  const Journal::Intent& intent);
    // The started record of the next rotation; the identical record again only confirms it.
    Journal::Result<Journal::Done> recordRotationStarted(const Journal::CredentialRotation& rotation,
                                                         const Journal::Intent& intent) const;
    // The confirmed record of a started rotation. `validate` runs before it is written and again
    // after, under the journal lock (so it must not use the journal); its failure is the result,
    // the second time with the record already durable. A caller with an error of its own keeps it
    // beside the check and reports that.
    Journal::Result<Journal::Done> recordRotationFinished(
        const Journal::CredentialRotation& rotation, const Journal::Intent& intent,
        const std::function<Journal::Result<Journal::Done>()>& validate) const;

private:
    const Journal& journal_;
};

} // namespace pelorin
