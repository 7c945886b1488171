#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The unfinished-work sheet with a list (both warnings showing), with nothing left, and unread
// with "Try again"; and the once-a-day notice. Each picture is made from fixed values.
std::vector<GalleryEntry> activeWorkUnfinishedGallery();

} // namespace pelorin::gallery
