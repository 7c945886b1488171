#pragma once

// Retiring an ended launch: its retirement record, then the move of its operation directory into
// archive/ and the removal of active.json.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <optional>

namespace pelorin {

class LocalGatewayLaunchJournalRetirement {
public:
    using Journal = LocalGatewayLaunchJournal;

    // Writes through `journal`, which must outlive this.
    explicit LocalGatewayLaunchJournalRetirement(const Journal& journal) : journal_(journal) {}

    // retirement.json of an ended launch, checked against the spawn attempt, custody, the lifetime
    // lock's files and, for a child exit, its record when one was written. The same record again
    // only confirms it.
    Journal::Result<Journal::Done> recordRetirement(const Journal::Retirement& retirement,
                                                    const Journal::Intent& intent) const;
    // The recorded retirement, an interrupted publication finished first; nothing when none.
    Journal::Result<std::optional<Journal::Retirement>> readRetirement(const Journal::Intent& intent) const;
    // Moves operations/<id>/ into archive/ and removes active.json; a repeat finishes what a crash
    // left and changes nothing once done.
    Journal::Result<Journal::Done> archiveRetiredOriginal(const Journal::Retirement& retirement,
                                                          const Journal::Intent& intent) const;

private:
    const Journal& journal_;
};

} // namespace pelorin
