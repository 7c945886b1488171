#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The conversation's rows in their states: messages of each speaker, the lead's tool steps with
// their preview shut and open, replay items, the reading-recovery notice and a delivery row of
// each state. Each picture is made from fixed values.
std::vector<GalleryEntry> conversationRowsGallery();

} // namespace pelorin::gallery
