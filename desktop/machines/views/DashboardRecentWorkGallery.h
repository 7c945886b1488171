#pragma once

#include "client/models/UnifiedSession.h"
#include "design/gallery/Gallery.h"
#include "desktop/coordinator/DeskRecentWorkSite.h"

#include <vector>

namespace pelorin::gallery {

// The sessions the desk sees on the sample computer; the gallery's coordinator should list them.
std::vector<UnifiedSession> dashboardRecentWorkSampleSessions();

// Recent work: a computer's reported runs and sessions, and a computer with nothing to show.
std::vector<GalleryEntry> dashboardRecentWorkGallery(DeskRecentWorkSite& coordinator);

} // namespace pelorin::gallery
