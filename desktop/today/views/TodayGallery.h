#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// Today's project strip, made from fixed values.
std::vector<GalleryEntry> todayGallery();

} // namespace pelorin::gallery
