#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The get-started checklist: a first run on a computer not yet set up, this computer set up with
// its folder control, one and two steps done, and "Connect iPhone" while a connection is made.
// Each picture is made from fixed values.
std::vector<GalleryEntry> todayGetStartedGallery();

} // namespace pelorin::gallery
