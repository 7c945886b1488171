#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin::gallery {

// The managed session window over a real window store with a scripted computer: a session with
// its transcript, an approval and a question waiting, a message whose outcome is still open, and
// an ended session.
std::vector<GalleryEntry> managedSessionGallery();

} // namespace pelorin::gallery
