#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin::gallery {

// The Today screen while its first reading runs, after a failed one, over a reading without a
// work board, and over a board; each made from fixed values.
std::vector<GalleryEntry> todayViewGallery();

} // namespace pelorin::gallery
