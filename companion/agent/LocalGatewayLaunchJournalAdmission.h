#pragma once

// Admission of the one live launch. Every later write into its operation folder runs in
// LocalGatewayLaunchJournalOperationScope.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <optional>
#include <string>

namespace pelorin {

struct LocalGatewayLaunchJournal::Admission {
    Intent intent;
    std::string intentDigest;  // digest text of the intent's canonical encoding
    bool replayed = false;  // the journal already held this very intent

    bool operator==(const Admission&) const = default;
};

// Admission of the one live launch, the current intent, and the lifetime lock's custody.
class LocalGatewayLaunchJournalAdmission {
public:
    using Journal = LocalGatewayLaunchJournal;

    // Works through `journal`, which must outlive this.
    explicit LocalGatewayLaunchJournalAdmission(const Journal& journal) : journal_(journal) {}

    // Admits the launch of `intent`: active.json, operations/<id>/, intent.json, in this order.
    // The identical intent again finishes or confirms an earlier admission (replayed).
    Journal::Result<Journal::Admission> admit(const Journal::Intent& intent) const;
    // The live launch's intent, a pending form counting; nothing in a pristine journal.
    Journal::Result<std::optional<Journal::Intent>> currentIntent() const;
    // The admitted launch still is exactly this intent: pointer, operation folder, intent.json,
    // custody and step records. Runs inside the caller's journal lock.
    static Journal::Result<Journal::Done> verifyOriginal(const Journal::Intent& intent, int root, int operations,
                                                         int operation);
    // custody.json: the lifetime lock as it was created, checked against the files on disk.
    Journal::Result<Journal::Done> recordLifetimeCustody(const LocalGatewayLifetimeLockSnapshot& snapshot,
                                                         const Journal::Intent& intent) const;
    // The recorded custody; a pending one is checked and finished first. Nothing when none.
    Journal::Result<std::optional<LocalGatewayLifetimeLockSnapshot>> readLifetimeCustody(
        const Journal::Intent& intent) const;
    // The operation folder and its empty "lifetime.lock" are the ones in the snapshot.
    static Journal::Result<Journal::Done> verifyLifetime(const LocalGatewayLifetimeLockSnapshot& snapshot,
                                                         int operation);
    // Whether no process holds the lifetime lock of the live launch of `intent`: its start never
    // made one, or it could be taken (and was let go at once). Reads only, under the inspection
    // lock: the lock file is opened read-only and never made.
    Journal::Result<bool> lifetimeReleased(const Journal::Intent& intent) const;

private:
    const Journal& journal_;
};

} // namespace pelorin
