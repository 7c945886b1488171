#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The main control bar in its main states: choosing before a start, a Velka start awaiting its
// confirmation, a running conversation, decisions never confirmed and being checked, and an offer
// without accounts. Each picture is made from fixed values.
std::vector<GalleryEntry> mainControlBarGallery();

} // namespace pelorin::gallery
