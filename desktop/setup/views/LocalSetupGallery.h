#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin::gallery {

// The setup card of this computer's service in its main states: turning the service on, setting
// up, ready to start, running and connected, stopped by a restart, an update waiting for the old
// version to stop, a transfer under way, and a failed check; and the start-at-login switch off,
// on, waiting for approval and with a problem.
std::vector<GalleryEntry> localSetupGallery();

} // namespace pelorin::gallery
