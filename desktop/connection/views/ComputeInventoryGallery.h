#pragma once

#include "client/models/ComputeHost.h"
#include "design/gallery/Gallery.h"

#include <QDateTime>

#include <vector>

namespace pelorin::gallery {

// The instant the inventory's pictures are drawn at, and the machines they show: a ready Mac, a
// reserved Linux server that is not ready, and an excluded Windows box with a full measurement.
QDateTime computeGalleryNow();
std::vector<ComputeHost> computeGalleryHosts();

// The remote build machines pane: cards (one with its details open), an empty inventory and a
// failed read.
std::vector<GalleryEntry> computeInventoryGallery();

} // namespace pelorin::gallery
