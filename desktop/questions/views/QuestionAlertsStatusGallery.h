#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The notification status block in each status it draws, without a title as the questions sheet
// shows it, and with one.
std::vector<GalleryEntry> questionAlertsStatusGallery();

} // namespace pelorin::gallery
