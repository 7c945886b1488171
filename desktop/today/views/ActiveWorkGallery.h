#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The active work board empty, busy, with its notices, while a change is sent and for a device
// that cannot act; and the finish sheet for marking done and for dropping, empty, ready and
// showing a refusal. Each picture is made from fixed values.
std::vector<GalleryEntry> activeWorkGallery();

} // namespace pelorin::gallery
