/*
 * Computes what the sidebar shows as plain values, from the coordinator's answers and a given
 * time. make() builds the place rows and one row per paired computer, along with the labels by
 * computer ID that are later compared to find changes. schedule() tells when the same answers
 * would give a different picture merely because time has passed.
 */
#include "desktop/shell/DeskSidebarState.h"

#include "client/models/UuidText.h"

#include <chrono>

namespace pelorin {

QString DeskSidebarState::connectionLabel(bool connecting, bool connected)
{
    // Connecting wins over both other labels, even for a computer that already counts as
    // connected.
    if (connecting)
        return QStringLiteral("Connecting…");
    return connected ? QStringLiteral("Connected") : QStringLiteral("Not connected");
}

QString DeskSidebarState::countAccessibleName(int count)
{
    return QStringLiteral("%1 waiting for you").arg(count);
}

QString DeskSidebarState::rowIdentifier(const QUuid& id)
{
    return QStringLiteral("desktop.hostRow.") + upperUuidText(id);
}

DeskSidebarState DeskSidebarState::make(const DeskShellCoordinator& coordinator, time_point now)
{
    DeskSidebarState state;
    const DeskPlace place = coordinator.place();
    // Only Today carries a count; the other places pass 0.
    state.places = {
        {DeskPlace::today, QStringLiteral("Today"), QStringLiteral("sun.max"), QStringLiteral("desk.place.today"),
         place == DeskPlace::today, coordinator.confirmedDecisionCount()},
        {DeskPlace::work, QStringLiteral("Work"), QStringLiteral("square.stack.3d.up"),
         QStringLiteral("desk.place.work"), place == DeskPlace::work, 0},
        {DeskPlace::settings, QStringLiteral("Settings"), QStringLiteral("gearshape"),
         QStringLiteral("desk.place.settings"), place == DeskPlace::settings, 0},
    };

    // One flag for the whole desk: until the first full read ends, every row says "Connecting…".
    // Symbol, colour and hint follow each computer's own connection, so such a row can still show
    // the dotted circle.
    const bool connecting = coordinator.isConnecting();
    for (const Host& host : coordinator.pairedHosts()) {
        const bool connected = coordinator.isConnected(host, now);
        const QString label = connectionLabel(connecting, connected);
        state.labels[host.id] = label;
        ComputerRow row;
        row.id = host.id;
        row.title = host.displayName();
        row.label = label;
        row.connected = connected;
        row.symbol = connected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.dotted");
        row.symbolColor = connected ? PelorinColorRole::success : PelorinColorRole::textSecondary;
        // The tooltip and the accessible name use the name as stored, while the title uses
        // displayName().
        row.tooltip = host.name;
        row.accessibleName = host.name + QStringLiteral(", ") + label;
        row.accessibleHint = connected
                                 ? QStringLiteral("Opens Settings › Computers & connection.")
                                 : QStringLiteral("Opens Settings › Computers & connection to check this computer's "
                                                  "service.");
        row.identifier = rowIdentifier(host.id);
        state.computers.push_back(std::move(row));
    }
    return state;
}

DeskDeadlineSchedule DeskSidebarState::schedule(const DeskShellCoordinator& coordinator)
{
    DeskDeadlineSchedule schedule;
    schedule.backstop = 15;
    if (const auto updated = coordinator.lastUpdated()) {
        // The moment the last reading goes stale: with a freshness of 90, a read at 12:00:00 gives
        // 12:01:30. The cast is needed because the freshness is a double, and it drops any
        // fraction finer than the clock's tick.
        schedule.deadlines.push_back(*updated + std::chrono::duration_cast<time_point::duration>(
                                                    std::chrono::duration<double>(coordinator.connectionFreshness())));
    } else {
        // Without a finished read there is no date to wait for, so the list holds one empty entry
        // rather than none.
        schedule.deadlines.push_back(std::nullopt);
    }
    return schedule;
}

} // namespace pelorin
