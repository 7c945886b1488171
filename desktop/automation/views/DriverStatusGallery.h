#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The automation pane with one computer that answered (host controls, capacity and cloud runs),
// and with no computer paired. The computer's stores read fixed replies on a virtual clock.
std::vector<GalleryEntry> driverStatusGallery();

} // namespace pelorin::gallery
