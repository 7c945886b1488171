#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// One computer's automation screen before its first reading, with runs, accounts, profiles and
// sent operations, and with an unconfirmed operation standing under the header. Made from fixed
// answers in memory on a virtual clock, never the network.
std::vector<GalleryEntry> driverHostControlsGallery();

} // namespace pelorin::gallery
