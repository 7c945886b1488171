#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The assistant side panel as a column beside a place and as a sheet, and the toolbar button in
// each status. The conversation inside is drawn from fixed values.
std::vector<GalleryEntry> assistantPanelGallery();

} // namespace pelorin::gallery
