#pragma once

#include "client/core/async/VirtualClock.h"
#include "client/models/ComputeHost.h"
#include "client/models/DashboardOverview.h"
#include "design/gallery/Gallery.h"
#include "desktop/coordinator/DeskMachinesSite.h"

#include <vector>

namespace pelorin::gallery {

// Registered computers in the states the rows tell apart: a checked and measured Linux server, a
// reserved one with its key, an excluded Mac without one, and one without a pinned identity.
std::vector<ComputeHost> sampleComputeHosts(WallClock::time_point now);
// The connected computer's own sample, taken two minutes before `now`.
DashboardOverview::System sampleConnectedSystem(WallClock::time_point now);

// The computers section in the machine sections over a store of its own: rows by state, a check
// under way, a paired device's reading, nothing registered, nothing reported. `desk` has the
// selected computer saved with a token.
std::vector<GalleryEntry> usageComputersSectionGallery(DeskMachinesSite& desk, VirtualClock& clock);

} // namespace pelorin::gallery
