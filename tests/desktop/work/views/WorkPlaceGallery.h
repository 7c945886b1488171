#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin {
class DesktopCoordinator;
class VirtualClock;
}

namespace pelorin::gallery {

// The Work place's detail pane while a created session is awaited, and after the wait timed out.
// Drawn over `coordinator` (at least one computer paired), which must outlive the pictures; the
// wait runs on `clock`.
std::vector<GalleryEntry> workPlaceGallery(VirtualClock& clock, DesktopCoordinator& coordinator);

} // namespace pelorin::gallery
