#pragma once

#include "design/gallery/Gallery.h"
#include "desktop/coordinator/DeskWorkSite.h"

#include <vector>

namespace pelorin::gallery {

// The terminals tab of a project's folder: with its terminals, with none, and with tmux missing,
// each over a workspace store of its own that a drawn tmux answers.
std::vector<GalleryEntry> workTerminalGallery(DeskWorkSite& coordinator);

} // namespace pelorin::gallery
