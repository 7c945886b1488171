#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The conversation header in its main states: ready, starting, read only with notices, waiting
// questions and an approval, and the computer choice. Each picture is made from fixed values.
std::vector<GalleryEntry> conversationHeaderGallery();

} // namespace pelorin::gallery
