/*
 * Covers the wait between creating a session and seeing it reported: message() words the wait or
 * its timeout, and match() looks through the reported rows for the one that holds the new session.
 */
#include "desktop/sessions/PendingCreatedSession.h"

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

QString PendingCreatedSession::message() const
{
    if (timedOut)
        return u"This computer hasn’t reported it yet. It may still appear, or choose Try again to start another."_s;
    return u"Your new Zorevu session was created on "_s + host.displayName()
           + u". It appears here as soon as that computer reports it; no other session is selected in its place."_s;
}

std::optional<UnifiedSession> CreatedManagedSessionRow::match(const RuntimeIdentity& target, const Host& host,
                                                              const std::vector<UnifiedSession>& rows)
{
    if (target.provider != u"managed-zorevu"_s)
        return std::nullopt;
    // Points into rows, which stays unchanged during the search; the row is copied only on return.
    const UnifiedSession* found = nullptr;
    for (const UnifiedSession& row : rows) {
        // Host equality covers id, name and address alike.
        if (!(row.host == host) || row.isDetectedProcess() || row.runtimeStale)
            continue;
        // Asks whether the row holds the target at all, so a row that lists it twice still counts
        // as one match.
        const bool holds = std::ranges::any_of(row.runtimeRecords,
                                               [&](const RuntimeSession& record) { return record.identity == target; });
        if (!holds)
            continue;
        if (found)
            return std::nullopt;  // two rows claim it: keep waiting rather than guess
        found = &row;
    }
    if (!found)
        return std::nullopt;
    return *found;
}

} // namespace pelorin
