#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin {
class DesktopCoordinator;
class VirtualClock;
}

namespace pelorin::gallery {

// The Work detail pane: its empty and missing states and each tab of each kind of item, over a
// drawn model and the given coordinator (the pictures' questions, computers and dashboard); a
// project's progress shows the portfolio's sample ledger read on `clock`.
std::vector<GalleryEntry> workDetailGallery(DesktopCoordinator& coordinator, VirtualClock& clock);

} // namespace pelorin::gallery
