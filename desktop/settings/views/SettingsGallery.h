#pragma once

#include "design/gallery/Gallery.h"
#include "desktop/coordinator/DeskSettingsSite.h"

#include <vector>

namespace pelorin::gallery {

// The settings place at each pane (over a sample desk, routing hidden), the screen-control card
// (idle, checking, restarting, ready, not ready, unavailable), the keep-awake card (on, off,
// problem) and the background-service section (checking, running, a step in progress, not
// running, unconfirmed, an unsupported build). The coordinator must outlive the pictures.
std::vector<GalleryEntry> settingsGallery(DeskSettingsSite& desk);

} // namespace pelorin::gallery
