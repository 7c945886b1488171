#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The questions sheet drawn from fixed states: every section with a stale computer, a project
// filter with the website link, the source notice closed and open, and nothing waiting.
std::vector<GalleryEntry> questionQueueGallery();

} // namespace pelorin::gallery
