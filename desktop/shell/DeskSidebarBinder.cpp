/*
 * Carries state from the coordinator to the sidebar and the owner's choices back. Changes are
 * gathered into one request, which recomputes the state and then restarts the timed redraws,
 * because their dates follow from the latest reading.
 */
#include "desktop/shell/DeskSidebarBinder.h"

#include "design/Announcer.h"
#include "desktop/coordinator/DeskDeadlineRedraw.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DeskSidebarView.h"

namespace pelorin {

DeskSidebarBinder::DeskSidebarBinder(DeskShellCoordinator& coordinator, DeskSidebarView& view, WallClock& wall,
                                     Announcer& announcer)
    : QObject(&view), coordinator_(&coordinator), view_(view), wall_(wall), announcer_(announcer)
{
    connect(&coordinator, &DeskShellCoordinator::changed, this, &DeskSidebarBinder::scheduleUpdate);
    connect(&view, &DeskSidebarView::placeChosen, this, [this](const QString& tag) {
        if (coordinator_)
            coordinator_->setSection(tag);
    });
    connect(&view, &DeskSidebarView::computerChosen, this, [this] {
        if (coordinator_)
            coordinator_->go(DeskLocation{DeskPlace::settings, std::nullopt, DeskSettingsPane::connection,
                                          std::nullopt});
    });
    // This first update announces nothing, as no labels have been shown before it.
    update();
    restartTicks();
}

void DeskSidebarBinder::scheduleUpdate()
{
    // A navigation makes several changes in a row; the sidebar shows where they end.
    updates_.request();
}

void DeskSidebarBinder::update()
{
    if (!coordinator_)
        return;
    const DeskSidebarState state = DeskSidebarState::make(*coordinator_, wall_.now());
    view_.setState(state);
    if (shownLabels_ && *shownLabels_ != state.labels) {
        if (const auto text = ConnectionAnnouncement::text(coordinator_->pairedHosts(), *shownLabels_, state.labels);
            text && !text->isEmpty())
            announcer_.announce(*text);
    }
    // Stored even when there was nothing to say, so the next update compares with what the sidebar
    // really shows and no change is announced twice.
    shownLabels_ = state.labels;
}

void DeskSidebarBinder::restartTicks()
{
    // The earlier loop is cancelled before its source is replaced, or it would go on redrawing at
    // outdated dates beside the new one.
    if (ticks_)
        ticks_->cancel();
    ticks_.emplace(scope_.token());
    scope_.spawn(&DeskSidebarBinder::tick, wall_.now(), ticks_->token());
}

QCoro::Task<> DeskSidebarBinder::tick(DeskSidebarState::time_point from, CancellationToken token)
{
    if (!coordinator_)
        co_return;
    // The entries are worked out once, when the loop starts. Its callback only updates and does
    // not restart the ticks, which would cancel the very loop that is calling it.
    co_await redrawAtTicks(DeskSidebarState::schedule(*coordinator_).entries(from), wall_, this, [this] { update(); },
                           std::move(token));
}

} // namespace pelorin
