#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The composer in its main states: empty, a draft ready to send, sending, the gate closed with its
// reason, a draft over the limit, and open deliveries above saved owner requests, one held after a
// restart. Each picture is made from fixed values.
std::vector<GalleryEntry> conversationComposerGallery();

} // namespace pelorin::gallery
