#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin::gallery {

// The sheet that starts a managed Zorevu session: contacting the computer, loaded with accounts,
// projects and models, a refused start with its login check, a start still being confirmed, a
// created session, no usable account, the result of a login check, and no computer paired.
std::vector<GalleryEntry> managedLaunchGallery();

} // namespace pelorin::gallery
