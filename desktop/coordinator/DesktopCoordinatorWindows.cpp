/*
 * Keeps the set of attached windows and the subset that is hidden, and steers the coordinator's
 * refresh loop from them. Attaching a window starts the loop if none runs, a change in whether
 * anything is visible cuts the loop's nap short, and detaching the last window ends the loop or
 * leaves it to the alerts, then closes the sockets. The window methods edit the sets first and
 * then call recomputePlaceLoops, which announces a change of its flag.
 */
#include "desktop/coordinator/DesktopCoordinator.h"

#include <algorithm>

namespace pelorin {

bool DesktopCoordinator::anyWindowVisible() const
{
    return std::ranges::any_of(windows_, [this](const QUuid& id) { return !hiddenWindows_.contains(id); });
}

void DesktopCoordinator::recomputePlaceLoops()
{
    // With no window attached the place loops run; they stop only when windows exist and all of
    // them are hidden.
    const bool run = windows_.empty() || anyWindowVisible();
    if (run == placeLoopsRun_)
        return;
    placeLoopsRun_ = run;
    emit changed();
}

void DesktopCoordinator::cancelNap()
{
    if (nap_)
        nap_->cancel.cancel();
}

void DesktopCoordinator::raiseFreshnessForHiddenWindows()
{
    connectionFreshness_ = std::max(connectionFreshness_, cadence_.idleInterval + visibleFreshness);
}

void DesktopCoordinator::attachWindow(const QUuid& id)
{
    const bool wasVisible = anyWindowVisible();
    if (windows_.empty())
        lastPeriodicRefresh_.reset();
    windows_.insert(id);
    recomputePlaceLoops();
    // A new window counts as visible until it reports otherwise.
    hiddenWindows_.erase(id);
    recomputePlaceLoops();
    if (!wasVisible) {
        fullReadPending_ = true;
        cancelNap();
    }
    if (loop_ || !runsRefreshLoop_)
        return;
    CancellationSource cancel(scope_.token());
    loop_ = Loop{cancel};
    scope_.spawn(&DesktopCoordinator::runLoop, cancel.token());
}

void DesktopCoordinator::setWindowVisible(const QUuid& id, bool visible)
{
    // Returns for an unknown window and for a repeated state: a visible window told to show again
    // compares false with true.
    if (!windows_.contains(id) || hiddenWindows_.contains(id) != visible)
        return;
    const bool wasVisible = anyWindowVisible();
    if (visible)
        hiddenWindows_.erase(id);
    else
        hiddenWindows_.insert(id);
    recomputePlaceLoops();
    // Hiding one of two visible windows ends here, since something is still visible.
    if (anyWindowVisible() == wasVisible)
        return;
    raiseFreshnessForHiddenWindows();
    if (visible)
        fullReadPending_ = true;
    cancelNap();
}

void DesktopCoordinator::detachWindow(const QUuid& id)
{
    windows_.erase(id);
    recomputePlaceLoops();
    hiddenWindows_.erase(id);
    recomputePlaceLoops();
    if (!windows_.empty())
        return;
    driverScreens_.clear();
    if (alerts_ && alertsPermission_ && loop_) {
        // The loop wakes and decides whether notices can still reach the owner.
        raiseFreshnessForHiddenWindows();
        cancelNap();
    } else {
        if (loop_)
            loop_->cancel.cancel();
        loop_.reset();
        nap_.reset();
        lastPeriodicRefresh_.reset();
    }
    if (activeRefresh_)
        activeRefresh_->cancel.cancel();
    cancelSocketRefreshDrain();
    closeSockets();
    terminal_->presentationTeardown();
}

void DesktopCoordinator::closeSockets()
{
    // The map is emptied before anything is cancelled, so code reached from a cancel cannot
    // disturb this iteration.
    for (auto& [key, follower] : std::exchange(events_, {}))
        follower.cancel();
    const auto sockets = std::exchange(sockets_, {});
    for (const auto& [key, socket] : sockets)
        socket->disconnect();
    connectedSockets_.clear();
    socketsOpening_.clear();
    socketsGreeting_.clear();
    for (CancellationSource& waiter : std::exchange(greetingWaiters_, {}))
        waiter.cancel();
}

} // namespace pelorin
