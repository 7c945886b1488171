#pragma once

#include "client/models/Host.h"
#include "client/models/RuntimeIdentity.h"
#include "client/models/UnifiedSession.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// The managed session just started from the launch sheet, which the work place waits for until
// its computer reports it.
struct PendingCreatedSession {
    Host host;
    qint64 connectionRevision = 0;  // the host store's, when the session was created
    RuntimeIdentity target;
    bool timedOut = false;  // set by the work place when it stops waiting

    // What the work place shows while it waits, or once it gave up.
    QString message() const;

    bool operator==(const PendingCreatedSession&) const = default;
};

// Finds the work place's row of a just-created managed session.
struct CreatedManagedSessionRow {
    // The one row of `host` (same id, name and address), not only a detected process, with a
    // runtime feed that is not stale, holding a record of exactly `target`; none when no row or
    // several rows qualify, so the caller keeps waiting instead of guessing.
    static std::optional<UnifiedSession> match(const RuntimeIdentity& target, const Host& host,
                                               const std::vector<UnifiedSession>& rows);
};

} // namespace pelorin
