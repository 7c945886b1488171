#pragma once

#include "design/gallery/Gallery.h"
#include "desktop/coordinator/DeskWorkSite.h"

#include <vector>

namespace pelorin {
class VirtualClock;
}

namespace pelorin::gallery {

// The work list (groups, empty, computers not read), the notice band and the pane bar in both
// states. The pane bar is drawn over `coordinator`, which must outlive the pictures; the notice
// band's portfolio store runs on `clock`.
std::vector<GalleryEntry> workListGallery(VirtualClock& clock, DeskWorkSite& coordinator);

} // namespace pelorin::gallery
