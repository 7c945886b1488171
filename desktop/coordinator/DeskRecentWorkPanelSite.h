#pragma once

#include "client/core/async/Clock.h"
#include "desktop/coordinator/DeskTodayReadersSite.h"

namespace pelorin {

// The desk as Work's recent-work panel reads it: the dashboard readers' site, the clocks, and
// whether the places' read loops run. The coordinator answers it.
class DeskRecentWorkPanelSite : public virtual DeskTodayReadersSite {
public:
    virtual WallClock& wall() const = 0;
    virtual ContinuousClock& continuous() const = 0;
    virtual bool placeLoopsRun() const = 0;

protected:
    ~DeskRecentWorkPanelSite() = default;
};

} // namespace pelorin
