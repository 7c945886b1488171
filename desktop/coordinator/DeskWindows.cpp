/*
 * Keeps the attached window ids and the hidden ones among them, and works out again after each
 * edit whether the places' polling may run; the site hears of it when that answer flips.
 */
#include "desktop/coordinator/DeskWindows.h"

#include <algorithm>

namespace pelorin {

DeskWindows::DeskWindows(DeskWindowsSite& site)
    : site_(site)
{
}

bool DeskWindows::anyVisible() const
{
    return std::ranges::any_of(windows_, [this](const QUuid& id) { return !hidden_.contains(id); });
}

void DeskWindows::recomputePlaceLoops()
{
    const bool run = windows_.empty() || anyVisible();
    if (run == placeLoopsRun_)
        return;
    placeLoopsRun_ = run;
    site_.placeLoopsChanged();
}

bool DeskWindows::attach(const QUuid& id)
{
    const bool wasVisible = anyVisible();
    windows_.insert(id);
    recomputePlaceLoops();
    hidden_.erase(id);
    recomputePlaceLoops();
    return !wasVisible;
}

bool DeskWindows::setVisible(const QUuid& id, bool visible)
{
    // For a known window the two sides differ when it is already as asked: visible and asked to
    // show is false != true.
    if (!windows_.contains(id) || hidden_.contains(id) != visible)
        return false;
    const bool wasVisible = anyVisible();
    if (visible)
        hidden_.erase(id);
    else
        hidden_.insert(id);
    recomputePlaceLoops();
    return anyVisible() != wasVisible;
}

void DeskWindows::detach(const QUuid& id)
{
    windows_.erase(id);
    recomputePlaceLoops();
    hidden_.erase(id);
    recomputePlaceLoops();
}

} // namespace pelorin
