#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin::gallery {

// The paired-devices screen: a list, an empty list, a failed read, and each form of the owner-key
// rotation card with the advice for another computer and a rotation message.
std::vector<GalleryEntry> pairedDevicesGallery();

} // namespace pelorin::gallery
