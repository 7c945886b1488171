#pragma once

#include "client/core/async/VirtualClock.h"
#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The approval card (a command, a question with options, one that may be allowed for the
// session, an answer waiting for confirmation, one that ran out of time) and transcript rows of
// the owner and of Zorevu. Cards read the virtual clock's date.
std::vector<GalleryEntry> managedSessionPartsGallery(VirtualClock& clock);

} // namespace pelorin::gallery
