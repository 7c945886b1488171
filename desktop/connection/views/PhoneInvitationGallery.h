#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin::gallery {

// The phone screen: checking, a setup guide, manual entry, an invitation with its code, an
// expired invitation and a paired phone with the restart reminder.
std::vector<GalleryEntry> phoneInvitationGallery();

} // namespace pelorin::gallery
