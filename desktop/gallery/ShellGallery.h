#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin {
class VirtualClock;
}

namespace pelorin::gallery {

// The desk window's screens in their states: the start-up screen, the sidebar, the unpaired
// landing, the window with its notices and panel, the questions sheet, the support row and the
// add-project-folder control. Each picture is made from fixed values; nothing reads a computer.
std::vector<GalleryEntry> shellGallery(VirtualClock& clock);

} // namespace pelorin::gallery
