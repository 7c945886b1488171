#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin::gallery {

// The accounts screen over a computer answered from memory on a virtual clock: a live owner
// reading, the same reading after the computer dropped, a device connection, and the sample desk.
std::vector<GalleryEntry> macAccountsViewGallery();

} // namespace pelorin::gallery
