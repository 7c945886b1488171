#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/VirtualClock.h"
#include "client/models/Host.h"
#include "client/store/DashboardStore.h"
#include "design/gallery/Gallery.h"
#include "desktop/machines/views/DashboardMachineSections.h"
#include "desktop/today/TodayReaders.h"

#include <memory>
#include <vector>

namespace pelorin::gallery {

// A computer that answers the machine sections from memory: what each reader made was made for,
// how often its access was read, and whether it refuses, or waits until the read is cancelled.
struct MachineSampleComputer {
    ContinuousClock* clock = nullptr;
    // The five sections it answers; an absent one is not found.
    DashboardStore::Snapshot reading;
    bool failing = false;
    bool holding = false;
    std::vector<Host> made;
    int reads = 0;
};

MakeDashboardAPI machineSampleAPI(std::shared_ptr<MachineSampleComputer> computer);

// A complete reading of the computer `hostId` names (upper-case UUID text) at `now`: accounts in
// every state, a spend record with its breakdown and no remote build computers.
DashboardStore::Snapshot machineSampleReading(const QString& hostId, WallClock::time_point now);

// The machine sections over a store of their own: reading, stale, error, loading, and the
// offline fixture. `desk` has the selected computer saved with a token; `fixtureDesk` runs in
// fixture mode. `computers` makes the computers section when given.
std::vector<GalleryEntry> dashboardMachineSectionsGallery(DeskMachinesSite& desk, DeskMachinesSite& fixtureDesk,
                                                          VirtualClock& clock,
                                                          DashboardMachineSectionFactory computers = {});

} // namespace pelorin::gallery
