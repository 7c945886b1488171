#pragma once

#include "design/gallery/Gallery.h"

#include <vector>

namespace pelorin {
class VirtualClock;
}

namespace pelorin::gallery {

// The terminal workspace: the empty state, the tmux and journal banners, tabs with a split after
// a relaunch, the bar of sessions still running in the background, each pane card, the find bar,
// the new-session sheet and the end confirmation. Stores run over a journal and a tmux that only
// answer, so nothing is read from disk or started.
std::vector<GalleryEntry> terminalWorkspaceGallery(VirtualClock& clock);

} // namespace pelorin::gallery
