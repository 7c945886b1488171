#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin {
class DesktopCoordinator;
class VirtualClock;
}

namespace pelorin::gallery {

// The work list (groups, empty, computers not read), the notice band and the pane bar in both
// states. The pane bar is drawn over `coordinator`, which must outlive the pictures; the notice
// band's portfolio store runs on `clock`.
std::vector<GalleryEntry> workListGallery(VirtualClock& clock, DesktopCoordinator& coordinator);

} // namespace pelorin::gallery
