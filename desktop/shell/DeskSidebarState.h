#pragma once

#include "design/ConnectionAnnouncement.h"
#include "design/PelorinColors.h"
#include "desktop/coordinator/DeskDeadlineSchedule.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/shell/DeskShellCoordinator.h"

#include <QString>
#include <QUuid>

#include <vector>

namespace pelorin {

// What the sidebar shows at a moment: the three places, with the number of confirmed questions
// on Today, and each paired computer with its connection.
struct DeskSidebarState {
    using time_point = DeskShellCoordinator::time_point;

    struct PlaceRow {
        DeskPlace place = DeskPlace::today;
        QString title;
        QString symbol;
        QString identifier;
        bool selected = false;
        // Shown after the title only when at least 1.
        int count = 0;

        bool operator==(const PlaceRow&) const = default;
    };

    struct ComputerRow {
        QUuid id;
        QString title;  // the display name
        QString label;  // "Connecting…", "Connected" or "Not connected"
        bool connected = false;
        QString symbol;
        PelorinColorRole symbolColor = PelorinColorRole::textSecondary;
        QString tooltip;  // the saved name
        QString accessibleName;
        QString accessibleHint;
        QString identifier;

        bool operator==(const ComputerRow&) const = default;
    };

    std::vector<PlaceRow> places;
    std::vector<ComputerRow> computers;
    // Each paired computer's label, by id; a later computer with the same id wins.
    ConnectionAnnouncement::Labels labels;

    static DeskSidebarState make(const DeskShellCoordinator& coordinator, time_point now);

    // The connection label of a computer: before the first full read every computer is still
    // connecting.
    static QString connectionLabel(bool connecting, bool connected);
    // "3 waiting for you"
    static QString countAccessibleName(int count);
    // The identifier of a computer's row: "desktop.hostRow." and the upper-case id.
    static QString rowIdentifier(const QUuid& id);

    // When the labels may change with nothing else changing: half a second after the last read
    // goes stale, and every 15 seconds.
    static DeskDeadlineSchedule schedule(const DeskShellCoordinator& coordinator);

    bool operator==(const DeskSidebarState&) const = default;
};

} // namespace pelorin
