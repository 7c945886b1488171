#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/shell/DeskSidebarState.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace pelorin {

class Announcer;
class DeskShellCoordinator;
class DeskSidebarView;

// Keeps a sidebar in step with the coordinator: one update per turn of the event loop after any
// change, and a redraw at each date of the sidebar's deadline schedule, so a computer turns "Not
// connected" the moment its last reading goes stale. Each change of the computers' labels after
// the first display is announced. Picking a place or a computer moves the coordinator.
class DeskSidebarBinder : public QObject {
    Q_OBJECT
public:
    // All four must outlive the binder, which is a child of the view.
    DeskSidebarBinder(DeskShellCoordinator& coordinator, DeskSidebarView& view, WallClock& wall,
                      Announcer& announcer);

    // Computes and shows the state now.
    void update();

private:
    void scheduleUpdate();
    void restartTicks();
    QCoro::Task<> tick(DeskSidebarState::time_point from, CancellationToken token);

    QPointer<DeskShellCoordinator> coordinator_;
    DeskSidebarView& view_;
    WallClock& wall_;
    Announcer& announcer_;
    std::optional<ConnectionAnnouncement::Labels> shownLabels_;
    // Every computer's read asks for it; the reads' own steps go first, then one redraw for many.
    OncePerTurn updates_{this, [this] {
        update();
        restartTicks();
    }, OncePerTurn::Lane::behindOthers};
    std::optional<CancellationSource> ticks_;
    TaskScope<DeskSidebarBinder> scope_{this};
};

} // namespace pelorin
