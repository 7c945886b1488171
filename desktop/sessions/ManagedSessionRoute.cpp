/*
 * Turns a session row into a window route by ruling out each ambiguity in turn and returning
 * nothing at the first check that fails. Only a row that passes them all yields its host and
 * runtime identity.
 */
#include "desktop/sessions/ManagedSessionRoute.h"

#include <algorithm>

namespace pelorin {

namespace {
const QString managedProvider = QStringLiteral("managed-zorevu");
}

std::optional<ManagedSessionRoute> ManagedSessionRoute::resolve(const UnifiedSession& row,
                                                                const std::vector<Host>& pairedHosts)
{
    if (row.isDetectedProcess())
        return std::nullopt;
    // Compares the whole host, so a matching id alone is not enough.
    if (std::find(pairedHosts.cbegin(), pairedHosts.cend(), row.host) == pairedHosts.cend())
        return std::nullopt;
    // A computer id listed twice cannot say which address the window should use.
    const auto sameID = std::count_if(pairedHosts.cbegin(), pairedHosts.cend(),
                                      [&](const Host& paired) { return paired.id == row.host.id; });
    if (sameID != 1)
        return std::nullopt;
    // Also guards front() below: no record leaves nothing to route to, and two leave the target
    // ambiguous.
    if (row.runtimeRecords.size() != 1)
        return std::nullopt;
    const RuntimeIdentity& identity = row.runtimeRecords.front().identity;
    if (identity.provider != managedProvider)
        return std::nullopt;
    if (!row.aliases.contains(QStringLiteral("runtime:") + identity.id()))
        return std::nullopt;
    return ManagedSessionRoute{row.host, identity};
}

} // namespace pelorin
